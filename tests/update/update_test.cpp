// Keeping the emote database current against a real git server: the checks of a
// whole module run, what they leave on disk, in the panels, in the log and in the
// settings dialog's status.

#include "child_run.hpp"
#include "fifo_unblocker.hpp"
#include "git_server.hpp"
#include "host_window.hpp"
#include "served_vexa_test.hpp"
#include "many_files_commit.hpp"
#include "settings_dialog_driver.hpp"
#include "vexa_run.hpp"
#include "zip_bytes.hpp"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDateTime>
#include <QDockWidget>
#include <QLabel>
#include <QMetaObject>
#include <QTimer>

#include <pthread.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <thread>

namespace fs = std::filesystem;
using Target = GitServer::Target;
using Mode = GitServer::Mode;

namespace {

// "after 9 ms" → "after … ms": how long a connection attempt took is not what a test compares.
std::string without_elapsed_time(const std::string &line)
{
	return std::regex_replace(line, std::regex("after [0-9]+ ms"), "after … ms");
}

const std::string page = "/* vexa page */";
const std::string running = " · обновляю…";
const std::string error_prefix = "\nПоследняя попытка не удалась: ";
const QDateTime long_ago(QDate(2026, 1, 2), QTime(3, 4));

// The status without the time of the next automatic try that a failure puts at its end
// ("dd.MM HH:mm"); fails the test when it is not there.
std::string without_next_try(const std::string &status)
{
	const std::string words = " · следующая попытка ";
	const size_t at = status.rfind(words);
	EXPECT_TRUE(at != std::string::npos && status.size() - at - words.size() == 11) << status;
	return status.substr(0, std::min(at, status.size()));
}

std::string base64(const std::string &bytes)
{
	return QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64().toStdString();
}

std::string data_call(const std::string &archive)
{
	return "window.__vexaSetData&&window.__vexaSetData('" + base64(archive) + "');";
}

std::string startup_script(const std::string &twitch, const std::string &archive)
{
	return "window.__vexaConfig={twitchChannel:\"" + twitch + "\"};\n" + page + "\n;" + data_call(archive);
}

std::string loaded_status(const std::string &archive, const QDateTime &checked_at)
{
	return "База смайлов: " + std::to_string(archive.size() >> 10) + " КБ, проверена " +
	       checked_at.toString("dd.MM HH:mm").toStdString();
}

void set_modified(const fs::path &file, const QDateTime &when)
{
	fs::last_write_time(file, fs::file_time_type::clock::now() -
					  std::chrono::seconds(when.secsTo(QDateTime::currentDateTime())));
}

// Archives and scripts are compared without printing them whole.
testing::AssertionResult file_holds(const VexaRun &vexa, const char *name, const std::string &expected)
{
	const std::optional<std::string> actual = vexa.read_config_file(name);
	if (actual == expected)
		return testing::AssertionSuccess();
	return testing::AssertionFailure()
	       << name << " holds " << (actual ? std::to_string(actual->size()) + " other bytes" : "nothing")
	       << ", expected " << expected.size() << " bytes";
}

std::string summary(const std::vector<BrowserCall> &calls)
{
	std::string text;
	for (const BrowserCall &call : calls)
		text += "\n  panel " + std::to_string(call.panel) + " " + call.name + " (" +
			std::to_string(call.argument.size()) + " bytes)";
	return text.empty() ? "no calls" : text;
}

bool has_running_check(const SettingsDialogView &view)
{
	return view.status_label->text().toStdString().find(running) != std::string::npos;
}

// The status once the running check's result is in.
std::string settled(SettingsDialogView &view)
{
	EXPECT_TRUE(wait_until([&] { return !has_running_check(view); }));
	return view.status_label->text().toStdString();
}

// Status lines that name "now" accept the minute the check started in and the current one.
void expect_checked_now(const std::string &status, const std::string &archive, const QDateTime &since,
			const std::string &rest = "")
{
	const std::string first = loaded_status(archive, since) + rest;
	const std::string last = loaded_status(archive, QDateTime::currentDateTime()) + rest;
	EXPECT_TRUE(status == first || status == last) << status;
}

class Update : public ServedVexaTest {
protected:
	Update() : ServedVexaTest(page) {}

	void cache(const std::string &archive, const std::optional<std::string> &head)
	{
		vexa.write_config_file("data.zip", archive);
		set_modified(vexa.config_file("data.zip"), long_ago);
		if (head)
			vexa.write_config_file("data.head", *head);
	}

	struct Commit {
		std::string head;
		std::string archive;
	};

	// The repository's first commit, which is also the cached database.
	Commit cache_first_commit()
	{
		Commit first{server.commit({{"emotes.json", "{}"}}), server.archive()};
		cache(first.archive, first.head);
		return first;
	}

	// Number of the recording panel shown in the dock `id`.
	int panel_in(const char *id) const
	{
		QDockWidget *dock = vexa.dock(id);
		const auto &panels = vexa.browser().panels;
		for (size_t number = 1; dock && number < panels.size(); ++number)
			if (panels[number] && dock->isAncestorOf(panels[number]))
				return static_cast<int>(number);
		return 0;
	}

	std::vector<BrowserCall> calls_since(size_t mark) const
	{
		const auto &calls = vexa.browser().calls;
		return {calls.begin() + static_cast<std::ptrdiff_t>(mark), calls.end()};
	}

	// Opens the settings dialog and runs `operate` in it.
	void in_dialog(const std::function<void(SettingsDialogView &)> &operate)
	{
		ASSERT_TRUE(with_settings_dialog(vexa.tools_action(), operate));
	}

	std::vector<std::string> targets(std::initializer_list<Target> kinds) const
	{
		std::vector<std::string> result;
		for (Target kind : kinds)
			result.push_back(GitServer::target_of(kind));
		return result;
	}
};

TEST_F(Update, UnchangedHeadCostsOneRequest)
{
	server.start();
	const Commit cached = cache_first_commit();
	vexa.write_settings("vexa_streamer", "vexa_vk");
	const QDateTime since = QDateTime::currentDateTime();
	vexa.start();
	const size_t calls_at_start = vexa.browser().calls.size();

	in_dialog([&](SettingsDialogView &view) { expect_checked_now(settled(view), cached.archive, since); });
	EXPECT_EQ(server.requests(), targets({Target::advertisement}));
	EXPECT_TRUE(file_holds(vexa, "data.zip", cached.archive));
	EXPECT_EQ(vexa.read_config_file("data.head"), cached.head);
	EXPECT_EQ(vexa.browser().calls.size(), calls_at_start);
	EXPECT_TRUE(host::log_lines_with("[vexa] база").empty());
}

// A commit pushed to the repository reaches both open panels without a reload.
TEST_F(Update, NewCommitReachesBothPanels)
{
	server.start();
	cache_first_commit();
	vexa.write_settings("vexa_streamer", "vexa_vk");
	vexa.start();
	const int twitch = panel_in("vexa-twitch");
	const int vk = panel_in("vexa-vk");
	ASSERT_TRUE(twitch && vk);
	ASSERT_TRUE(vexa.show_dock("vexa-twitch") && vexa.show_dock("vexa-vk"));

	std::string head;
	std::string archive;
	in_dialog([&](SettingsDialogView &view) {
		settled(view);
		head = server.commit({{"emotes.json", "{\"Kappa\": 1, \"PogChamp\": 2}"}});
		archive = server.archive();
		const size_t mark = vexa.browser().calls.size();
		const QDateTime since = QDateTime::currentDateTime();
		view.click_update();
		expect_checked_now(settled(view), archive, since);

		// Each panel gets its new startup script before the data call; both scripts
		// first, so that only one text of the database's size is alive at a time.
		const std::vector<BrowserCall> expected{
			{twitch, "setStartupScript", startup_script("vexa_streamer", archive)},
			{vk, "setStartupScript", startup_script("vexa_streamer", archive)},
			{twitch, "executeJavaScript", data_call(archive), twitch_url("vexa_streamer")},
			{vk, "executeJavaScript", data_call(archive), vk_url("vexa_vk")},
		};
		EXPECT_TRUE(calls_since(mark) == expected) << summary(calls_since(mark));
	});
	EXPECT_EQ(server.requests(), targets({Target::advertisement, Target::advertisement, Target::archive}));
	EXPECT_TRUE(file_holds(vexa, "data.zip", archive));
	EXPECT_EQ(vexa.read_config_file("data.head"), head);
	const std::vector<host::LogLine> lines = host::log_lines();
	const auto updated = std::find_if(lines.begin(), lines.end(), [](const host::LogLine &line) {
		return line.text.rfind("[vexa] база", 0) == 0;
	});
	ASSERT_NE(updated, lines.end());
	EXPECT_EQ(updated->level, LOG_INFO);
	EXPECT_EQ(updated->text, "[vexa] база обновлена (" + std::to_string(archive.size()) + " байт)");
}

// The Twitch login changes in the dialog while the archive is on its way: the startup
// script the worker composed carries the old login, so both panels get one for the new
// login, in the same order as ever, and the pages the data call runs in are the new ones.
TEST_F(Update, ChannelChangedDuringTheDownloadReachesThePanels)
{
	server.start();
	cache_first_commit();
	vexa.write_settings("vexa_streamer", "vexa_vk");
	vexa.start();
	ASSERT_TRUE(vexa.show_dock("vexa-twitch") && vexa.show_dock("vexa-vk"));
	in_dialog([&](SettingsDialogView &view) { settled(view); });

	const std::string head = server.commit({{"emotes.json", "{\"Kappa\": 1}"}});
	const std::string archive = server.archive();
	server.set_mode(Target::archive, Mode::hold);
	in_dialog([&](SettingsDialogView &view) {
		view.click_update();
		ASSERT_TRUE(server.wait_for_requests(Target::archive, 1));
		view.type(view.twitch_field, "new_login");
		view.click_ok();
	});
	ASSERT_TRUE(vexa.wait_for_loads());
	const int twitch = panel_in("vexa-twitch");
	const int vk = panel_in("vexa-vk");
	const size_t mark = vexa.browser().calls.size();
	server.release();
	ASSERT_TRUE(wait_until([] { return !host::log_lines_with("[vexa] база").empty(); }));

	const std::vector<BrowserCall> expected{
		{twitch, "setStartupScript", startup_script("new_login", archive)},
		{vk, "setStartupScript", startup_script("new_login", archive)},
		{twitch, "executeJavaScript", data_call(archive), twitch_url("new_login")},
		{vk, "executeJavaScript", data_call(archive), vk_url("vexa_vk")},
	};
	EXPECT_TRUE(calls_since(mark) == expected) << summary(calls_since(mark));
	EXPECT_EQ(host::log_lines_with("[vexa] база"),
		  std::vector<std::string>{"[vexa] база обновлена (" + std::to_string(archive.size()) + " байт)"});
	EXPECT_TRUE(file_holds(vexa, "data.zip", archive));
	EXPECT_EQ(vexa.read_config_file("data.head"), head);
	// A page loaded from now on starts with the new login and the new database.
	in_dialog([&](SettingsDialogView &view) {
		view.type(view.vk_field, "other_vk");
		view.click_ok();
	});
	ASSERT_TRUE(vexa.wait_for_loads());
	EXPECT_EQ(vexa.browser().calls.back(),
		  (BrowserCall{vk, "startup script ran", startup_script("new_login", archive), vk_url("other_vk")}));
}

// A new database whose result is applied while OK composes the docks' startup script on its
// thread (the dialog's loop runs the queued result): the panels get it once, with the
// dialog's script. A page that OK loads anew runs it with its startup script; one that OK
// leaves gets the new database as always. Nothing goes to a page about to be left.
struct ResultDuringOk {
	const char *name;
	const char *twitch;
	const char *vk;
};

class UpdateDuringOk : public Update, public testing::WithParamInterface<ResultDuringOk> {};

TEST_P(UpdateDuringOk, ReachesThePanelsOnceWithTheDialogsScript)
{
	const ResultDuringOk &c = GetParam();
	server.start();
	cache_first_commit();
	vexa.write_settings("vexa_streamer", "vexa_vk");
	vexa.start();
	ASSERT_TRUE(vexa.show_dock("vexa-twitch") && vexa.show_dock("vexa-vk"));
	in_dialog([&](SettingsDialogView &view) { settled(view); });
	const int twitch = panel_in("vexa-twitch");
	const int vk = panel_in("vexa-vk");

	const std::string head = server.commit({{"emotes.json", "{\"Kappa\": 1}"}});
	const std::string archive = server.archive();
	size_t mark = 0;
	in_dialog([&](SettingsDialogView &view) {
		view.click_update();
		// This thread runs no event until OK: the worker stores the archive, composes and
		// posts, and its result waits in the queue for the loop OK runs.
		ASSERT_TRUE(server.wait_for_requests(Target::archive, 1));
		const auto stored = [&] {
			return vexa.read_config_file("data.head") == head;
		};
		for (int tries = 0; tries < 2000 && !stored(); ++tries)
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		ASSERT_TRUE(stored());
		std::this_thread::sleep_for(std::chrono::milliseconds(500));
		ASSERT_TRUE(host::log_lines_with("[vexa] база").empty());
		view.type(view.twitch_field, QString::fromUtf8(c.twitch));
		view.type(view.vk_field, QString::fromUtf8(c.vk));
		mark = vexa.browser().calls.size();
		view.click_ok();
	});
	ASSERT_TRUE(vexa.wait_for_loads());
	EXPECT_EQ(host::log_lines_with("[vexa] база"),
		  std::vector<std::string>{"[vexa] база обновлена (" + std::to_string(archive.size()) + " байт)"});

	const std::string script = startup_script(c.twitch, archive);
	std::vector<BrowserCall> expected;
	if (std::string(c.twitch) != "vexa_streamer")
		expected = {{twitch, "setStartupScript", script},
			    {twitch, "setURL", twitch_url(c.twitch)},
			    {vk, "setStartupScript", script},
			    {vk, "reloadPage"},
			    {twitch, "startup script ran", script, twitch_url(c.twitch)},
			    {vk, "startup script ran", script, vk_url(c.vk)}};
	else
		expected = {{vk, "setStartupScript", script},
			    {vk, "setURL", vk_url(c.vk)},
			    {twitch, "setStartupScript", script},
			    {twitch, "executeJavaScript", data_call(archive), twitch_url(c.twitch)},
			    {vk, "startup script ran", script, vk_url(c.vk)}};
	EXPECT_TRUE(calls_since(mark) == expected) << summary(calls_since(mark));
}

void PrintTo(const ResultDuringOk &c, std::ostream *out)
{
	*out << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdateDuringOk,
			 testing::Values(ResultDuringOk{"TwitchChanged", "new_login", "vexa_vk"},
					 ResultDuringOk{"OnlyVkChanged", "vexa_streamer", "other_vk"}),
			 [](const testing::TestParamInfo<ResultDuringOk> &info) { return info.param.name; });

TEST_F(Update, WithoutCacheTheArchiveIsDownloadedForTheOnlyPanel)
{
	server.start();
	const std::string head = server.commit({{"emotes.json", "{}"}, {"icons/vexa.svg", "<svg/>"}});
	const std::string archive = server.archive();
	vexa.write_settings("", "vexa_vk");
	vexa.start();
	ASSERT_TRUE(wait_until([] { return !host::log_lines_with("[vexa] база").empty(); }));

	EXPECT_EQ(host::log_lines_with("[vexa] база"),
		  std::vector<std::string>{"[vexa] база обновлена (" + std::to_string(archive.size()) + " байт)"});
	EXPECT_EQ(server.requests(), targets({Target::advertisement, Target::archive}));
	EXPECT_TRUE(file_holds(vexa, "data.zip", archive));
	EXPECT_EQ(vexa.read_config_file("data.head"), head);
	// The Twitch dock does not exist and is skipped; the VK Live panel gets the data, in
	// its startup script while its dock has never been opened.
	ASSERT_EQ(vexa.browser().panels.size(), 2u);
	std::vector<BrowserCall> calls = vexa.browser().calls_of(1);
	ASSERT_GE(calls.size(), 2u);
	calls.erase(calls.begin(), calls.end() - 2);
	EXPECT_TRUE(calls == (std::vector<BrowserCall>{{1, "setStartupScript", startup_script("", archive)},
						       {1, "executeJavaScript dropped", data_call(archive)}}))
		<< summary(calls);
	ASSERT_TRUE(vexa.show_dock("vexa-vk"));
	EXPECT_TRUE(vexa.browser().calls.back() ==
		    (BrowserCall{1, "startup script ran", startup_script("", archive), vk_url("vexa_vk")}))
		<< summary(vexa.browser().calls_of(1));
}

// A cached head that differs in one byte means a download; the same archive then
// only rewrites data.head.
TEST_F(Update, SameArchiveRewritesOnlyTheHead)
{
	server.start();
	const std::string head = server.commit({{"emotes.json", "{}"}});
	const std::string archive = server.archive();
	cache(archive, head + "\n");
	const fs::file_time_type cached_at = fs::last_write_time(vexa.config_file("data.zip"));
	vexa.write_settings("vexa_streamer", "");
	const QDateTime since = QDateTime::currentDateTime();
	vexa.start();
	const size_t calls_at_start = vexa.browser().calls.size();

	in_dialog([&](SettingsDialogView &view) { expect_checked_now(settled(view), archive, since); });
	EXPECT_EQ(server.requests(), targets({Target::advertisement, Target::archive}));
	EXPECT_EQ(vexa.read_config_file("data.head"), head);
	EXPECT_TRUE(file_holds(vexa, "data.zip", archive));
	EXPECT_EQ(fs::last_write_time(vexa.config_file("data.zip")), cached_at);
	EXPECT_EQ(vexa.browser().calls.size(), calls_at_start);
	EXPECT_TRUE(host::log_lines_with("[vexa] база").empty());
}

// An HTML page served with status 200 in place of the archive: the last good
// database stays in use, the status keeps its date and shows why until a check succeeds.
TEST_F(Update, ErrorPageInPlaceOfTheArchiveKeepsTheLastGoodDatabase)
{
	server.start();
	const Commit first = cache_first_commit();
	const std::string head = server.commit({{"emotes.json", "{\"Kappa\": 1}"}});
	server.set_mode(Target::archive, Mode::error_page);
	vexa.write_settings("vexa_streamer", "vexa_vk");
	vexa.start();
	const size_t calls_at_start = vexa.browser().calls.size();
	const std::string reason = "вместо архива пришло что-то другое";

	in_dialog([&](SettingsDialogView &view) {
		EXPECT_EQ(without_next_try(settled(view)),
			  loaded_status(first.archive, long_ago) + error_prefix + reason);
		EXPECT_TRUE(file_holds(vexa, "data.zip", first.archive));
		EXPECT_EQ(vexa.read_config_file("data.head"), first.head);
		EXPECT_EQ(vexa.browser().calls.size(), calls_at_start);

		server.release();
		const QDateTime since = QDateTime::currentDateTime();
		view.click_update();
		expect_checked_now(settled(view), server.archive(), since);
	});
	const std::vector<host::LogLine> lines = host::log_lines();
	const auto warning = std::find_if(lines.begin(), lines.end(), [](const host::LogLine &line) {
		return line.text.rfind("[vexa] база не скачалась", 0) == 0;
	});
	ASSERT_NE(warning, lines.end());
	EXPECT_EQ(warning->level, LOG_WARNING);
	EXPECT_EQ(warning->text, "[vexa] база не скачалась: " + reason);
	EXPECT_EQ(vexa.read_config_file("data.head"), head);
}

// Only a whole zip archive replaces the database: a cut download, anything that merely
// starts with "PK", or an end record whose central directory is not there is refused and
// the last good database stays.
TEST_F(Update, OnlyAWholeArchiveReplacesTheDatabase)
{
	server.start();
	// git stores a member that does not compress as it is, so an emote pack that is itself
	// a zip leaves its own end record where an answer is cut right after it.
	const std::string pack = stored_zip(noise(8192), "", "pack.bin");
	server.commit({{"emotes.json", "{\"Kappa\": 1}"}, {"emotes.bin", noise(4096)}, {"pack.zip", pack}});
	const std::string archive = server.archive();
	ASSERT_NE(archive.find(pack), std::string::npos);
	// No head to compare with: every check downloads the archive.
	server.set_mode(Target::advertisement, Mode::error_page);
	vexa.write_settings("", "vexa_vk");
	vexa.start();

	const std::string end_record = std::string("PK\x05\x06", 4) + std::string(18, '\0');
	std::string points_past_its_start = end_record;
	points_past_its_start[16] = 1; // the directory would start after the record itself
	const std::string two = stored_zip({{"a.json", "{}"}, {"b.json", "[]"}});
	std::string count_mismatch = two;
	count_mismatch[two.size() - 12] = count_mismatch[two.size() - 14] = 3;
	const std::string gap = two.substr(0, two.size() - 22) + "gap" + two.substr(two.size() - 22);
	const std::pair<const char *, std::string> refused[] = {
		{"three bytes", std::string("PK\x03", 3)},
		{"an end record's signature alone", std::string("PK\x05\x06", 4)},
		{"a local header and nothing else", std::string("PK\x03\x04hello", 9)},
		{"the archive cut short", archive.substr(0, archive.size() - 10)},
		{"the archive's first half", archive.substr(0, archive.size() / 2)},
		{"a directory beyond the record", points_past_its_start},
		{"PK and an empty directory's end record", "PK" + end_record},
		{"PK, junk and that record", "PK" + noise(2000) + end_record},
		{"cut right after a stored inner zip", archive.substr(0, archive.find(pack) + pack.size())},
		{"more entries counted than there are", count_mismatch},
		{"a directory that does not end at the record", gap},
	};
	in_dialog([&](SettingsDialogView &view) {
		settled(view);
		for (const auto &[what, body] : refused) {
			SCOPED_TRACE(what);
			server.set_body(Target::archive, body);
			const size_t mark = vexa.browser().calls.size();
			view.click_update();
			const std::string status = without_next_try(settled(view));
			EXPECT_EQ(status.substr(std::min(status.find('\n'), status.size())),
				  error_prefix + "вместо архива пришло что-то другое");
			EXPECT_TRUE(calls_since(mark).empty()) << summary(calls_since(mark));
			EXPECT_TRUE(file_holds(vexa, "data.zip", archive));
		}

		// The smallest whole archive, one empty member, passes.
		server.set_body(Target::archive, stored_zip(""));
		view.click_update();
		settled(view);
		EXPECT_TRUE(file_holds(vexa, "data.zip", stored_zip("")));
	});
	EXPECT_EQ(host::log_lines_with("[vexa] база обновлена"),
		  (std::vector<std::string>{"[vexa] база обновлена (" + std::to_string(archive.size()) + " байт)",
					    "[vexa] база обновлена (" + std::to_string(stored_zip("").size()) +
						    " байт)"}));
}

// Over 65,535 files git writes its zip64 form, with a central directory far larger than
// the end record's span; it is taken, and the next start loads it from the file.
TEST_F(Update, GitsZip64ArchiveIsTakenAndLoadedAtTheNextStart)
{
	server.start();
	const std::string head = commit_many_files(server, 70000);
	const std::string archive = server.archive();
	vexa.write_settings("", "vexa_vk");
	vexa.start();
	ASSERT_TRUE(wait_until([] { return !host::log_lines_with("[vexa] база").empty(); }, std::chrono::seconds(60)));
	EXPECT_EQ(host::log_lines_with("[vexa] база"),
		  std::vector<std::string>{"[vexa] база обновлена (" + std::to_string(archive.size()) + " байт)"});
	EXPECT_TRUE(file_holds(vexa, "data.zip", archive));
	EXPECT_EQ(vexa.read_config_file("data.head"), head);

	vexa.close();
	EXPECT_TRUE(run_test_in_child_process("UpdateAfterRestart.CachedDatabaseIsCurrent",
					      {{"VEXA_TEST_CONFIG", vexa.config.path().u8string()},
					       {"VEXA_TEST_DATA", vexa.data.path().u8string()},
					       {"VEXA_TEST_KILOBYTES", std::to_string(archive.size() >> 10)}}));
	EXPECT_EQ(server.requests(), targets({Target::advertisement, Target::archive, Target::advertisement}));
}

// OBS started again on the folders the test above left behind: the cached database is
// loaded, and the first check finds it current.
CHILD_PROCESS_TEST(UpdateAfterRestart, CachedDatabaseIsCurrent)
{
	ObsRun again(fs::u8path(child_environment("VEXA_TEST_CONFIG")), "ru-RU"); // the texts settled() reads
	again.load_browser();
	again.load_vexa(fs::u8path(child_environment("VEXA_TEST_DATA")));
	again.finish_loading();
	EXPECT_TRUE(with_settings_dialog(vexa_tools_action(), [](SettingsDialogView &view) {
		const std::string status = settled(view);
		const std::string loaded =
			"База смайлов: " + child_environment("VEXA_TEST_KILOBYTES") + " КБ, проверена ";
		EXPECT_EQ(status.rfind(loaded, 0), 0u) << status;
		EXPECT_EQ(status.find('\n'), std::string::npos) << status;
	}));
}

// A forge whose archive lags behind its advertisement (a cache a few seconds behind):
// the archive names its own commit, which is stored with it, so the next check finds
// the difference and downloads again. An archive that names none keeps the advertised head.
TEST_F(Update, LaggingArchiveIsStoredWithItsOwnCommit)
{
	server.start();
	const std::string first = server.commit({{"emotes.json", "{}"}});
	const std::string first_archive = server.archive();
	const std::string second = server.commit({{"emotes.json", "{\"Kappa\": 1}"}});
	server.set_body(Target::archive, first_archive);
	vexa.write_settings("", "vexa_vk");
	vexa.start();

	std::string third;
	in_dialog([&](SettingsDialogView &view) {
		settled(view);
		EXPECT_TRUE(file_holds(vexa, "data.zip", first_archive));
		EXPECT_EQ(vexa.read_config_file("data.head"), first);

		server.set_body(Target::archive, std::nullopt);
		view.click_update();
		settled(view);
		EXPECT_TRUE(file_holds(vexa, "data.zip", server.archive()));
		EXPECT_EQ(vexa.read_config_file("data.head"), second);

		third = server.commit({{"emotes.json", "{\"Kappa\": 2}"}});
		server.set_body(Target::archive, stored_zip("{}", "", "emotes.json"));
		view.click_update();
		settled(view);
		EXPECT_EQ(vexa.read_config_file("data.head"), third);
		view.click_update();
		settled(view);
	});
	EXPECT_EQ(server.requests(),
		  targets({Target::advertisement, Target::archive, Target::advertisement, Target::archive,
			   Target::advertisement, Target::archive, Target::advertisement}));
	EXPECT_TRUE(file_holds(vexa, "data.zip", stored_zip("{}", "", "emotes.json")));
}

// No main in the advertisement (a login page in its place, or framing that only looks
// like a main line): the archive is fetched all the same and the log says why. The commit
// the archive names is its head; an archive that names none gets no head file at all, so
// the next check fetches it again.
TEST_F(Update, AdvertisementWithoutMainTakesTheHeadTheArchiveNames)
{
	server.start();
	cache_first_commit();
	const std::string head = server.commit({{"emotes.json", "{\"Kappa\": 1}"}});
	const std::string archive = server.archive();
	// git's own advertisement with a 39-digit id in main's packet: framing ignored, the
	// packet's last length digit would make it 40.
	std::string borrowed = server.advertisement();
	const size_t main_line = borrowed.find(head + " refs/heads/main\n");
	ASSERT_NE(main_line, std::string::npos);
	ASSERT_EQ(borrowed.compare(main_line - 4, 4, "003d"), 0);
	borrowed.replace(main_line - 4, 5, "003c");
	server.set_mode(Target::advertisement, Mode::error_page);
	vexa.start();

	in_dialog([&](SettingsDialogView &view) {
		settled(view);
		EXPECT_TRUE(file_holds(vexa, "data.zip", archive));
		EXPECT_EQ(vexa.read_config_file("data.head"), head);
		server.release();
		server.set_body(Target::advertisement, borrowed);
		server.set_body(Target::archive, stored_zip("{\"Kappa\": 1}", "", "emotes.json"));
		view.click_update();
		settled(view);
		EXPECT_TRUE(file_holds(vexa, "data.zip", stored_zip("{\"Kappa\": 1}", "", "emotes.json")));
		EXPECT_EQ(vexa.read_config_file("data.head"), std::nullopt);
		server.set_body(Target::advertisement, std::nullopt);
		server.set_body(Target::archive, std::nullopt);
		view.click_update();
		settled(view);
		EXPECT_EQ(vexa.read_config_file("data.head"), head);
		view.click_update();
		settled(view);
	});
	EXPECT_EQ(server.requests(),
		  targets({Target::advertisement, Target::archive, Target::advertisement, Target::archive,
			   Target::advertisement, Target::archive, Target::advertisement}));
	EXPECT_TRUE(file_holds(vexa, "data.zip", archive));
	EXPECT_EQ(host::log_lines_with("[vexa] база").size(), 3u);
	EXPECT_EQ(host::log_lines_with("[vexa] ветка"),
		  std::vector<std::string>(2, "[vexa] ветка не проверилась: в ответе сервера нет ветки main"));
}

// A repository with many tags has an advertisement larger than its cap; the head of
// main, listed before the tags, is still found, so a second check downloads nothing.
TEST_F(Update, ManyTagsStillFindTheHead)
{
	server.start();
	const std::string head = server.commit({{"emotes.json", "{}"}});
	server.tag_many(1200);
	ASSERT_GT(server.advertisement().size(), 65536u);
	const std::string archive = server.archive();
	vexa.start();

	in_dialog([&](SettingsDialogView &view) {
		settled(view);
		view.click_update();
		settled(view);
	});
	EXPECT_EQ(server.requests(), targets({Target::advertisement, Target::archive, Target::advertisement}));
	EXPECT_TRUE(file_holds(vexa, "data.zip", archive));
	EXPECT_EQ(vexa.read_config_file("data.head"), head);
	EXPECT_TRUE(host::log_lines_with("[vexa] ветка").empty()) << host::log_lines_with("[vexa] ветка")[0];
}

// With the server down both requests fail and the archive request's error is the one
// reported; the next check that finds the database current clears it.
TEST_F(Update, ServerDownReportsTheArchiveRequestsError)
{
	const Commit cached = cache_first_commit();
	vexa.start();

	in_dialog([&](SettingsDialogView &view) {
		const std::string status = without_next_try(settled(view));
		const std::string prefix = loaded_status(cached.archive, long_ago) + error_prefix;
		ASSERT_EQ(status.rfind(prefix, 0), 0u) << status;
		const std::string refused = status.substr(prefix.size());
		EXPECT_FALSE(refused.empty());
		// The log adds the network library's own words for the failure; the status does not.
		const std::vector<std::string> lines = host::log_lines_with("[vexa] база");
		ASSERT_EQ(lines.size(), 1u);
		const std::string logged = "[vexa] база не скачалась: " + refused + " — ";
		EXPECT_EQ(lines[0].rfind(logged, 0), 0u) << lines[0];
		EXPECT_NE(lines[0].find("127.0.0.1", logged.size()), std::string::npos) << lines[0];
		// The advertisement's failure before it, in the same words.
		const std::vector<std::string> head_lines = host::log_lines_with("[vexa] ветка");
		ASSERT_EQ(head_lines.size(), 1u);
		// libcurl's words name the milliseconds each attempt took, which differ between the two.
		const std::string rest = lines[0].substr(std::string("[vexa] база не скачалась: ").size());
		EXPECT_EQ(without_elapsed_time(head_lines[0]),
			  without_elapsed_time("[vexa] ветка не проверилась: " + rest));

		// The advertisement breaks off mid-request, the archive then finds the port closed.
		server.start();
		server.set_mode(Target::advertisement, Mode::hold);
		view.click_update();
		ASSERT_TRUE(server.wait_for_requests(Target::advertisement, 1));
		server.stop();
		EXPECT_EQ(without_next_try(settled(view)), prefix + refused);
		EXPECT_EQ(host::log_lines_with("[vexa] база").size(), 2u);

		server.release();
		server.start();
		const QDateTime since = QDateTime::currentDateTime();
		view.click_update();
		expect_checked_now(settled(view), cached.archive, since);
	});
	EXPECT_EQ(server.requests(), targets({Target::advertisement, Target::advertisement}));
	EXPECT_EQ(vexa.read_config_file("data.head"), cached.head);
}

TEST_F(Update, TwoQuickTriggersStartOneCheck)
{
	server.start();
	cache_first_commit();
	vexa.start();

	in_dialog([&](SettingsDialogView &view) {
		settled(view);
		server.set_mode(Target::advertisement, Mode::hold);
		view.click_update();
		ASSERT_TRUE(server.wait_for_requests(Target::advertisement, 2));
		view.click_update();
		EXPECT_TRUE(has_running_check(view));
		server.release();
		settled(view);
		process_events(std::chrono::milliseconds(300));
		view.click_update();
		settled(view);
	});
	EXPECT_EQ(server.requests(), targets({Target::advertisement, Target::advertisement, Target::advertisement}));
}

// The archive cannot be written (the file size limit stands in for a full disk).
// data.head must never vouch for an archive that is not on disk. Once the disk takes it
// again, the next check that downloads the same archive stores it, with the head the
// archive names, and the next start finds it current.
TEST_F(Update, FailedArchiveWriteLeavesNoHeadForItUntilTheNextCheckStoresIt)
{
	server.start();
	const Commit first = cache_first_commit();
	vexa.write_settings("vexa_streamer", "");
	vexa.start();
	ASSERT_TRUE(vexa.show_dock("vexa-twitch"));

	std::string large;
	std::string archive;
	in_dialog([&](SettingsDialogView &view) {
		settled(view);
		large = server.commit({{"emotes.json", "{\"Kappa\": 1}"}, {"emotes.bin", noise(256 * 1024)}});
		archive = server.archive();
		ASSERT_GT(archive.size(), 256u * 1024);
		const size_t mark = vexa.browser().calls.size();
		rlimit unlimited{};
		getrlimit(RLIMIT_FSIZE, &unlimited);
		const rlimit small{64 * 1024, unlimited.rlim_max};
		signal(SIGXFSZ, SIG_IGN);
		setrlimit(RLIMIT_FSIZE, &small);
		view.click_update();
		settled(view);
		setrlimit(RLIMIT_FSIZE, &unlimited);

		// Memory and panels carry the new database all the same.
		EXPECT_TRUE(file_holds(vexa, "data.zip", first.archive));
		EXPECT_EQ(vexa.read_config_file("data.head"), std::nullopt);
		const int panel = panel_in("vexa-twitch");
		EXPECT_TRUE(calls_since(mark) ==
			    (std::vector<BrowserCall>{
				    {panel, "setStartupScript", startup_script("vexa_streamer", archive)},
				    {panel, "executeJavaScript", data_call(archive), twitch_url("vexa_streamer")}}))
			<< summary(calls_since(mark));
		EXPECT_EQ(host::log_lines_with("[vexa] база обновлена"),
			  std::vector<std::string>{"[vexa] база обновлена (" + std::to_string(archive.size()) +
						   " байт)"});
		EXPECT_EQ(host::log_lines_with("[vexa] не удалось сохранить"),
			  std::vector<std::string>{"[vexa] не удалось сохранить " +
						   vexa.config_file("data.zip").u8string()});

		// main moves on while the archive is requested and is pushed back before it is
		// served: the same archive arrives with a newer head, which must not reach data.head;
		// the archive is stored now, with the commit it names.
		const std::string moved = server.commit({{"emotes.json", "{\"Kappa\": 2}"}});
		server.set_mode(Target::archive, Mode::hold);
		view.click_update();
		ASSERT_TRUE(server.wait_for_requests(Target::archive, 2));
		server.git({"update-ref", "refs/heads/main", large, moved});
		server.release();
		settled(view);
		EXPECT_EQ(server.request_count(Target::archive), 2u);
		EXPECT_EQ(vexa.read_config_file("data.head"), large);
		EXPECT_TRUE(file_holds(vexa, "data.zip", archive));
	});

	vexa.close();
	EXPECT_TRUE(run_test_in_child_process("UpdateAfterRestart.NextStartChecksAgain",
					      {{"VEXA_TEST_CONFIG", vexa.config.path().u8string()},
					       {"VEXA_TEST_DATA", vexa.data.path().u8string()}}));
	EXPECT_EQ(server.request_count(Target::archive), 2u);
	EXPECT_TRUE(file_holds(vexa, "data.zip", archive));
	EXPECT_EQ(vexa.read_config_file("data.head"), large);
}

// The new archive could not be stored (the old head could not go: a folder in its place).
// Once the folder can take the files, the next check stores the loaded database from its
// text, though it downloads nothing: automatic or a press, and data.head last.
TEST_F(Update, FailedStoreIsWrittenAgainAtTheNextCheckWithoutADownload)
{
	server.start();
	const Commit first = cache_first_commit();
	const std::string head = server.commit({{"emotes.json", "{\"Kappa\": 1}"}, {"emotes.bin", noise(100000)}});
	const std::string archive = server.archive();
	fs::remove(vexa.config_file("data.head"));
	fs::create_directories(vexa.config_file("data.head") / "inside");
	vexa.write_settings("", "vexa_vk");
	vexa.start();
	in_dialog([&](SettingsDialogView &view) {
		settled(view);
		EXPECT_TRUE(file_holds(vexa, "data.zip", first.archive));
		// Still in the way: tried again, and said again (each time data.head, then data.zip,
		// which was not written either).
		view.click_update();
		settled(view);
		EXPECT_TRUE(file_holds(vexa, "data.zip", first.archive));
		const std::vector<std::string> unsaved = host::log_lines_with("[vexa] не удалось сохранить");
		ASSERT_EQ(unsaved.size(), 4u);
		for (size_t i = 0; i < unsaved.size(); ++i)
			EXPECT_NE(unsaved[i].find(i % 2 ? "data.zip" : "data.head"), std::string::npos) << unsaved[i];

		// The update timer's tick, as if its 15 minutes had passed.
		fs::remove_all(vexa.config_file("data.head"));
		// Every applied result sets the label, so an empty one has not had its result yet.
		view.status_label->clear();
		for (QTimer *timer : host::window()->findChildren<QTimer *>()) {
			if (timer->interval() == 900000 && timer->isActive())
				ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout"));
		}
		EXPECT_TRUE(wait_until([&] { return !view.status_label->text().isEmpty(); }));
		EXPECT_TRUE(file_holds(vexa, "data.zip", archive));
		EXPECT_EQ(vexa.read_config_file("data.head"), head);
		// Stored: the next check writes nothing.
		const fs::file_time_type stored_at = fs::last_write_time(vexa.config_file("data.zip"));
		view.click_update();
		settled(view);
		EXPECT_EQ(fs::last_write_time(vexa.config_file("data.zip")), stored_at);
	});
	EXPECT_EQ(server.requests(), targets({Target::advertisement, Target::archive, Target::advertisement,
					      Target::advertisement, Target::advertisement}));
	EXPECT_EQ(host::log_lines_with("[vexa] не удалось сохранить").size(), 4u);
	EXPECT_EQ(host::log_lines_with("[vexa] база обновлена").size(), 1u);
}

// OBS started again on the folders the test above left behind: the first check is
// applied before OBS closes.
CHILD_PROCESS_TEST(UpdateAfterRestart, NextStartChecksAgain)
{
	ObsRun again(fs::u8path(child_environment("VEXA_TEST_CONFIG")), "ru-RU"); // the texts settled() reads
	again.load_browser();
	again.load_vexa(fs::u8path(child_environment("VEXA_TEST_DATA")));
	again.finish_loading();
	EXPECT_TRUE(with_settings_dialog(vexa_tools_action(), [](SettingsDialogView &view) { settled(view); }));
}

// The configuration folder made a mount of its own, in a mount namespace of the calling
// thread and of the threads it starts later (the update worker): a read-only one, or a
// tmpfs holding the folder's files with no room beyond them and `room` bytes. Even root
// cannot write past either. Undone when it goes.
class FolderMount {
public:
	enum class Kind { read_only, tmpfs };

	FolderMount(const fs::path &folder, Kind kind, uint64_t room = 0) : folder(folder)
	{
		if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0 ||
		    mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
			return;
		if (kind == Kind::read_only) {
			mounted = mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0;
			ready = mounted &&
				mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
			return;
		}
		std::vector<std::pair<fs::path, std::string>> files;
		for (const fs::directory_entry &entry : fs::directory_iterator(folder))
			files.emplace_back(entry.path(), read_whole_file(entry.path()));
		mounted = mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64m") == 0;
		if (!mounted)
			return;
		for (const auto &[path, bytes] : files) {
			write_whole_file(path, bytes);
			// Held open, a replaced or removed file keeps its blocks: nothing frees room.
			held.emplace_back(std::make_unique<std::ifstream>(path));
		}
		struct statvfs usage {};
		const long page = sysconf(_SC_PAGESIZE);
		const uint64_t pages = (room + page - 1) / page;
		ready = statvfs(folder.c_str(), &usage) == 0 &&
			mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT,
			      ("size=" + std::to_string((usage.f_blocks - usage.f_bfree + pages) * page)).c_str()) == 0;
	}

	~FolderMount()
	{
		held.clear();
		if (mounted)
			umount2(folder.c_str(), MNT_DETACH);
	}

	// False when this process may not make mounts (it is not root).
	bool is_ready() const { return ready; }

private:
	fs::path folder;
	bool mounted = false;
	bool ready = false;
	std::vector<std::unique_ptr<std::ifstream>> held;
};

// data.head must never name an archive that is not the one on disk, whichever of the
// two writes is in the way, and the log names every file that was not written.
struct HeadInTheWay {
	const char *name;
	enum class Obstacle { folder_at_head, read_only_folder, full_after_archive } obstacle;
	bool archive_replaced; // data.zip then holds the new archive
	bool old_head_kept;    // data.head still names the old one, which is still on disk
	std::vector<const char *> unsaved;
};

class UpdateWithHeadInTheWay : public Update, public testing::WithParamInterface<HeadInTheWay> {};

TEST_P(UpdateWithHeadInTheWay, HeadNeverNamesAnotherArchive)
{
	const HeadInTheWay &c = GetParam();
	using Obstacle = HeadInTheWay::Obstacle;
	server.start();
	const Commit first = cache_first_commit();
	const std::string head = server.commit({{"emotes.json", "{\"Kappa\": 1}"}});
	const std::string archive = server.archive();
	vexa.write_settings("vexa_streamer", "");
	std::optional<FolderMount> mounted;
	if (c.obstacle == Obstacle::folder_at_head) {
		// A scanner holding the file does the same on Windows.
		fs::remove(vexa.config_file("data.head"));
		fs::create_directories(vexa.config_file("data.head") / "inside");
	} else {
		// Room for the new archive and not one block more.
		mounted.emplace(vexa.config_file("data.zip").parent_path(),
				c.obstacle == Obstacle::read_only_folder ? FolderMount::Kind::read_only
									 : FolderMount::Kind::tmpfs,
				archive.size());
		if (!mounted->is_ready())
			GTEST_SKIP() << "needs root: the folder is a mount of its own in a mount namespace";
	}
	vexa.start();
	in_dialog([&](SettingsDialogView &view) { settled(view); });

	// The new database is in use all the same (handed to the panel, whose dock is closed).
	EXPECT_EQ(vexa.browser().calls.back(), (BrowserCall{1, "executeJavaScript dropped", data_call(archive)}));
	EXPECT_TRUE(file_holds(vexa, "data.zip", c.archive_replaced ? archive : first.archive));
	const std::optional<std::string> stored_head =
		fs::is_regular_file(vexa.config_file("data.head")) ? vexa.read_config_file("data.head") : std::nullopt;
	EXPECT_EQ(stored_head, c.old_head_kept ? std::optional<std::string>(first.head) : std::nullopt);
	std::vector<std::string> log;
	for (const char *name : c.unsaved)
		log.push_back("[vexa] не удалось сохранить " + vexa.config_file(name).u8string());
	log.push_back("[vexa] база обновлена (" + std::to_string(archive.size()) + " байт)");
	std::vector<std::string> lines = host::log_lines_with("[vexa] не удалось сохранить");
	const std::vector<std::string> applied = host::log_lines_with("[vexa] база");
	lines.insert(lines.end(), applied.begin(), applied.end());
	EXPECT_EQ(lines, log);
}

void PrintTo(const HeadInTheWay &c, std::ostream *out)
{
	*out << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdateWithHeadInTheWay,
			 testing::Values(HeadInTheWay{"OldHeadCannotGo",
						      HeadInTheWay::Obstacle::folder_at_head,
						      false,
						      false,
						      {"data.head", "data.zip"}},
					 HeadInTheWay{"ReadOnlyFolder",
						      HeadInTheWay::Obstacle::read_only_folder,
						      false,
						      true,
						      {"data.head", "data.zip"}},
					 HeadInTheWay{"NewHeadCannotBeWritten",
						      HeadInTheWay::Obstacle::full_after_archive,
						      true,
						      false,
						      {"data.head"}}),
			 [](const testing::TestParamInfo<HeadInTheWay> &info) { return info.param.name; });

// A FIFO or a symbolic link at the two cache files' temporary names of earlier versions:
// the FIFO must not hold OBS's interface thread, the link must not carry the write
// elsewhere; both go, unopened.
class UpdateWithSpecialTemporaryFiles : public Update, public testing::WithParamInterface<const char *> {};

TEST_P(UpdateWithSpecialTemporaryFiles, AreReplacedByFilesOfTheModule)
{
	const std::string fifo_name = GetParam();
	const std::string link_name = fifo_name == "data.zip.tmp" ? "data.head.tmp" : "data.zip.tmp";
	server.start();
	const std::string head = server.commit({{"emotes.json", "{\"Kappa\": 1}"}, {"emotes.bin", noise(200000)}});
	const std::string archive = server.archive();
	TempFolder elsewhere;
	write_whole_file(elsewhere.path() / "victim", "precious");
	vexa.write_config_file("settings.json", "{\"twitch\": \"\", \"vk\": \"vexa_vk\"}");
	fs::create_symlink(elsewhere.path() / "victim", vexa.config_file(link_name));
	FifoUnblocker fifo(vexa.config_file(fifo_name));
	vexa.start();
	ASSERT_TRUE(wait_until([] { return !host::log_lines_with("[vexa] база").empty(); }));

	EXPECT_FALSE(fifo.was_needed()) << "OBS waited on the FIFO at " << fifo_name;
	EXPECT_EQ(host::log_lines_with("[vexa] база"),
		  std::vector<std::string>{"[vexa] база обновлена (" + std::to_string(archive.size()) + " байт)"});
	// Never opened unless they are files: a FIFO renamed into their place would block the test.
	ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(vexa.config_file("data.zip"))));
	ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(vexa.config_file("data.head"))));
	EXPECT_TRUE(file_holds(vexa, "data.zip", archive));
	EXPECT_EQ(vexa.read_config_file("data.head"), head);
	EXPECT_EQ(read_whole_file(elsewhere.path() / "victim"), "precious");
	EXPECT_FALSE(fs::exists(fs::symlink_status(vexa.config_file(fifo_name))));
	EXPECT_FALSE(fs::exists(fs::symlink_status(vexa.config_file(link_name))));
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdateWithSpecialTemporaryFiles, testing::Values("data.zip.tmp", "data.head.tmp"),
			 [](const testing::TestParamInfo<const char *> &info) {
				 return std::string(info.param) == "data.zip.tmp" ? "FifoForTheArchive"
										  : "FifoForTheHead";
			 });

// The worker thread cannot be created (its stack cannot be mapped): the status says so
// and the next trigger starts a check as usual.
TEST_F(Update, ThreadThatCannotStartDoesNotStopLaterChecks)
{
	server.start();
	const Commit cached = cache_first_commit();
	vexa.start();

	in_dialog([&](SettingsDialogView &view) {
		settled(view);
		pthread_attr_t usual;
		ASSERT_EQ(pthread_getattr_default_np(&usual), 0);
		pthread_attr_t unmappable;
		pthread_attr_init(&unmappable);
		pthread_attr_setstacksize(&unmappable, size_t(1) << 47);
		ASSERT_EQ(pthread_setattr_default_np(&unmappable), 0);
		const QDateTime since = QDateTime::currentDateTime();
		view.click_update();
		pthread_setattr_default_np(&usual);
		pthread_attr_destroy(&unmappable);
		pthread_attr_destroy(&usual);

		expect_checked_now(view.status_label->text().toStdString(), cached.archive, since,
				   error_prefix + "не удалось запустить проверку");
		EXPECT_EQ(server.request_count(Target::advertisement), 1u);

		view.click_update();
		EXPECT_TRUE(has_running_check(view));
		expect_checked_now(settled(view), cached.archive, since);
	});
	EXPECT_EQ(server.request_count(Target::advertisement), 2u);
}

} // namespace
