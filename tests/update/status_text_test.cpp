// The emote database's status line, composed from the module state, in the language OBS
// runs in.

#include "core/download_progress.hpp"
#include "core/plugin_state.hpp"
#include "obs_run.hpp"
#include "update/failure_reason_text.hpp"
#include "update/update_result.hpp"

#include <gtest/gtest.h>

#include <obs-module.h>

#include <QDateTime>
#include <QLocale>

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
	obs_set_locale(locale);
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
			{5, QDateTime(), false, "", "База смайлов: 0 КБ"},
		});
}

// Any language without a file of its own gets the English texts, as OBS does; the check
// time is in the language's own short form.
TEST_F(StatusText, InEnglishAndForOtherLanguages)
{
	expect_statuses(
		"en-US",
		{
			{2048, evening, false, "", "Emote database: 2 KB, checked 12/31/25 11:59 PM"},
			{16777216, morning, true, "", "Emote database: 16384 KB, checked 3/7/26 9:05 AM · updating…"},
			{0, QDateTime(), true, "нет соединения (код 7)",
			 "The emote database is not downloaded yet · updating…\n"
			 "The last attempt failed: no connection (code 7)"},
			{2048, morning, false, "сервер ответил 404",
			 "Emote database: 2 KB, checked 3/7/26 9:05 AM\nThe last attempt failed: the server answered 404"},
			{5, QDateTime(), false, "", "Emote database: 0 KB"},
		});
	expect_statuses("de-DE", {
					 {2048, evening, false, "", "Emote database: 2 KB, checked 31.12.25 23:59"},
					 {0, QDateTime(), true, "нет соединения (код 7)",
					  "The emote database is not downloaded yet · updating…\n"
					  "The last attempt failed: no connection (code 7)"},
				 });
	expect_statuses("ja-JP", {{2048, morning, false, "", "Emote database: 2 KB, checked 2026/03/07 9:05"}});
	// A language Qt does not know has no short form of its own: the English one, as its texts.
	for (const char *unknown : {"xx-YY", ""})
		expect_statuses(unknown,
				{{2048, evening, false, "", "Emote database: 2 KB, checked 12/31/25 11:59 PM"}});
}

// How much of the archive has come shows only while a check runs and a dialog watches
// its download; without a watcher the worker records nothing.
TEST_F(StatusText, ShowsTheDownloadWhileADialogWatchesIt)
{
	DownloadProgress &progress = *plugin_state.download_progress;
	plugin_state.data_size = 2048;
	plugin_state.checked_at = morning;
	plugin_state.updating = true;
	auto shown = [](const char *locale) {
		obs_set_locale(locale);
		obs_module_set_locale(locale);
		return status_text().toStdString();
	};
	const std::string russian = "База смайлов: 2 КБ, проверена 07.03 09:05 · обновляю…";
	const std::string english = "Emote database: 2 KB, checked 3/7/26 9:05 AM · updating…";

	progress.begin();
	progress.advance(524288, 4194304);
	EXPECT_EQ(shown("ru-RU"), russian) << "recorded with no dialog watching";
	{
		const DownloadWatch watch(plugin_state.download_progress);
		EXPECT_EQ(shown("ru-RU"), russian) << "nothing has come since the dialog opened";
		progress.advance(524288, 4194304);
		EXPECT_EQ(shown("ru-RU"), russian + " 512 из 4096 КБ");
		EXPECT_EQ(shown("en-US"), english + " 512 of 4096 KB");
		progress.advance(1536, std::nullopt); // no length announced
		EXPECT_EQ(shown("ru-RU"), russian + " 1 КБ");
		EXPECT_EQ(shown("en-US"), english + " 1 KB");
		progress.end();
		EXPECT_EQ(shown("ru-RU"), russian);
		progress.begin();
		EXPECT_EQ(shown("ru-RU"), russian) << "the figures of the previous download";
	}
	progress.advance(8192, 16384);
	EXPECT_EQ(shown("ru-RU"), russian);
}

// A check that could not find the database current says why, and while automatic
// downloads wait, when the next one may come (no update timer runs here: the wait's end).
TEST_F(StatusText, SaysWhyTheDatabaseIsNotKnownCurrentAndWhenTheNextTryIs)
{
	using Kind = DatabaseNote::Kind;
	struct NoteCase {
		Kind kind;
		const char *reason;
		const char *russian;
		const char *english;
	};
	const NoteCase cases[] = {
		{Kind::head_unknown, "сервер ответил 502", "Ветка main не проверилась: сервер ответил 502",
		 "Branch main could not be checked: the server answered 502"},
		{Kind::head_unknown, "слишком большой ответ", "Ветка main не проверилась: слишком большой ответ",
		 "Branch main could not be checked: the answer is too large"},
		{Kind::archive_behind, "", "Архив отстаёт от ветки main", "The archive lags behind branch main"},
		{Kind::earlier_head, "", "Ветка main вернулась к прежнему коммиту",
		 "Branch main went back to an earlier commit"},
	};
	plugin_state.data_size = 2048;
	plugin_state.checked_at = morning;
	plugin_state.updating = false;
	plugin_state.last_error.clear();
	const auto shown = [](const char *locale) {
		obs_set_locale(locale);
		obs_module_set_locale(locale);
		return status_text().toStdString();
	};
	for (const NoteCase &c : cases) {
		plugin_state.database_note = {c.kind, QString::fromUtf8(c.reason)};
		plugin_state.download_pacing = DownloadPacing();
		EXPECT_EQ(shown("ru-RU"), std::string("База смайлов: 2 КБ, проверена 07.03 09:05\n") + c.russian);
		EXPECT_EQ(shown("en-US"), std::string("Emote database: 2 KB, checked 3/7/26 9:05 AM\n") + c.english);

		// The first wait ends ten minutes on (the next check, less the timer's slack).
		plugin_state.download_pacing.missed({}, DownloadPacing::Clock::now());
		const QDateTime due = QDateTime::currentDateTime().addSecs(600);
		const std::string russian = shown("ru-RU");
		const std::string english = shown("en-US");
		bool matched = false;
		for (const QDateTime &at : {due, due.addSecs(60)}) {
			const QString ru_time = at.toString(QStringLiteral("dd.MM HH:mm"));
			const QString en_time = QLocale(QStringLiteral("en-US")).toString(at, QLocale::ShortFormat);
			matched |= russian == std::string("База смайлов: 2 КБ, проверена 07.03 09:05\n") + c.russian +
						      " · следующая попытка " + ru_time.toStdString() &&
				   english == std::string("Emote database: 2 KB, checked 3/7/26 9:05 AM\n") +
						      c.english + " · next try " + en_time.toStdString();
		}
		EXPECT_TRUE(matched) << russian << "\n" << english;
	}

	// A failed download's line comes first, with the same next try.
	plugin_state.last_error = QStringLiteral("обрыв при скачивании");
	const std::string russian = shown("ru-RU");
	EXPECT_EQ(russian.rfind("База смайлов: 2 КБ, проверена 07.03 09:05\nПоследняя попытка не удалась: обрыв при "
				"скачивании · следующая попытка ",
				0),
		  0u)
		<< russian;
	plugin_state.download_pacing = DownloadPacing();
	plugin_state.database_note = {};
	plugin_state.last_error.clear();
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
		{"ответ сервера не по протоколу (код 8)", "the server's answer broke the protocol (code 8)"},
		// A reason that begins with another one and its colon.
		{"ответ сервера не по протоколу: заголовок разбит на строки (код 8)",
		 "the server's answer broke the protocol: a header split across lines (code 8)"},
		// Not a known reason, or a known one run into another word: shown as it is.
		{"нет связи с сервером", "нет связи с сервером"},
		{"сервер ответилъ", "сервер ответилъ"},
		{"", ""},
	};
	for (const auto &[error, shown] : cases)
		EXPECT_EQ(failure_reason_text(QString::fromUtf8(error)).toStdString(), shown) << error;
}

} // namespace
