// The emote database's status line, composed from the module state, in the language OBS
// runs in.

#include "core/plugin_state.hpp"
#include "obs_run.hpp"
#include "update/failure_reason_text.hpp"
#include "update/update_result.hpp"

#include <gtest/gtest.h>

#include <obs-module.h>

#include <QDateTime>

// The module's entry that stores its handle (the SDK declares it only inside its macro).
extern "C" void obs_module_set_pointer(obs_module_t *module);

namespace {

// This test's own copy of the module code looks its texts up in the tree's
// data/locale/, loaded by libobs as OBS loads them for the module file.
class StatusText : public testing::Test {
protected:
	StatusText() { obs_module_set_pointer(run.load_vexa(VEXA_SOURCE_DIR "/data")); }
	~StatusText() override
	{
		obs_module_free_locale();
		obs_module_set_pointer(nullptr);
	}

	TempFolder config;
	ObsRun run{config.path()};
};

struct Case {
	uint64_t size;
	QDateTime checked_at;
	bool updating;
	const char *error;
	const char *status;
};

const QDateTime morning(QDate(2026, 3, 7), QTime(9, 5));
const QDateTime evening(QDate(2025, 12, 31), QTime(23, 59));

void expect_statuses(const char *locale, const std::vector<Case> &cases)
{
	obs_module_set_locale(locale);
	for (const Case &c : cases) {
		plugin_state.data_size = c.size;
		plugin_state.data_call = c.size ? std::make_shared<const std::string>("UEsD") : nullptr;
		plugin_state.checked_at = c.checked_at;
		plugin_state.updating = c.updating;
		plugin_state.last_error = QString::fromUtf8(c.error);
		EXPECT_EQ(status_text().toStdString(), c.status) << locale;
	}
}

TEST_F(StatusText, InRussian)
{
	expect_statuses(
		"ru-RU",
		{
			{1023, morning, false, "", "База смайлов: 0 КБ, проверена 07.03 09:05"},
			{2048, evening, false, "", "База смайлов: 2 КБ, проверена 31.12 23:59"},
			{16777216, morning, true, "", "База смайлов: 16384 КБ, проверена 07.03 09:05 · обновляю…"},
			{0, QDateTime(), true, "нет связи с сервером",
			 "База смайлов ещё не скачана · обновляю…\nПоследняя попытка не удалась: нет связи с сервером"},
			{0, morning, false, "", "База смайлов ещё не скачана"},
			{2048, morning, true, "вместо архива пришло что-то другое",
			 "База смайлов: 2 КБ, проверена 07.03 09:05 · обновляю…\n"
			 "Последняя попытка не удалась: вместо архива пришло что-то другое"},
			{0, morning, false, "нет соединения (код 7)",
			 "База смайлов ещё не скачана\nПоследняя попытка не удалась: нет соединения (код 7)"},
			{5, QDateTime(), false, "", "База смайлов: 0 КБ, проверена "},
		});
}

// Any language without a file of its own gets the English texts, as OBS does.
TEST_F(StatusText, InEnglishAndForOtherLanguages)
{
	for (const char *locale : {"en-US", "de-DE"})
		expect_statuses(
			locale,
			{
				{2048, evening, false, "", "Emote database: 2 KB, checked 31.12 23:59"},
				{16777216, morning, true, "",
				 "Emote database: 16384 KB, checked 07.03 09:05 · updating…"},
				{0, QDateTime(), true, "нет соединения (код 7)",
				 "The emote database is not downloaded yet · updating…\n"
				 "The last attempt failed: no connection (code 7)"},
				{2048, morning, false, "сервер ответил 404",
				 "Emote database: 2 KB, checked 07.03 09:05\nThe last attempt failed: the server answered 404"},
			});
}

TEST_F(StatusText, ReasonsAreTranslatedWithTheirCodeOrStatus)
{
	obs_module_set_locale("en-US");
	const std::pair<const char *, const char *> cases[] = {
		{"неверный адрес (код 3)", "invalid address (code 3)"},
		{"сервер не ответил (код 28)", "the server did not answer (code 28)"},
		// Begins like the reason above without being it.
		{"сервер ответил 503", "the server answered 503"},
		{"обрыв при скачивании (код 18)", "the download broke off (code 18)"},
		{"слишком большой ответ", "the answer is too large"},
		{"OBS закрывается", "OBS is closing"},
		{"не удалось запустить проверку", "the check could not be started"},
		// Not a known reason, or a known one run into another word: shown as it is.
		{"нет связи с сервером", "нет связи с сервером"},
		{"сервер ответилъ", "сервер ответилъ"},
		{"", ""},
	};
	for (const auto &[error, shown] : cases)
		EXPECT_EQ(failure_reason_text(QString::fromUtf8(error)).toStdString(), shown) << error;
}

} // namespace
