// The emote database's status line, composed from the module state.

#include "module/plugin_state.hpp"
#include "update/update_result.hpp"

#include <gtest/gtest.h>

#include <QDateTime>

namespace {

TEST(StatusText, Examples)
{
	const QDateTime morning(QDate(2026, 3, 7), QTime(9, 5));
	const QDateTime evening(QDate(2025, 12, 31), QTime(23, 59));
	struct Case {
		uint64_t size;
		QDateTime checked_at;
		bool updating;
		const char *error;
		const char *status;
	};
	const Case cases[] = {
		{1023, morning, false, "", "База смайлов: 0 КБ, проверена 07.03 09:05"},
		{2048, evening, false, "", "База смайлов: 2 КБ, проверена 31.12 23:59"},
		{16777216, morning, true, "", "База смайлов: 16384 КБ, проверена 07.03 09:05 · обновляю…"},
		{0, QDateTime(), true, "нет связи с сервером",
		 "База смайлов ещё не скачана · обновляю…\nПоследняя попытка не удалась: нет связи с сервером"},
		{0, morning, false, "", "База смайлов ещё не скачана"},
		{2048, morning, true, "вместо архива пришло что-то другое",
		 "База смайлов: 2 КБ, проверена 07.03 09:05 · обновляю…\n"
		 "Последняя попытка не удалась: вместо архива пришло что-то другое"},
		{5, QDateTime(), false, "", "База смайлов: 0 КБ, проверена "},
	};
	for (const Case &c : cases) {
		plugin_state.data_size = c.size;
		plugin_state.data_base64 = c.size ? "UEsD" : "";
		plugin_state.checked_at = c.checked_at;
		plugin_state.updating = c.updating;
		plugin_state.last_error = QString::fromUtf8(c.error);
		EXPECT_EQ(status_text().toStdString(), c.status);
	}
}

} // namespace
