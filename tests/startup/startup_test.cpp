// Startup at finished-loading and shutdown at exit, in the stand-in OBS.

#include "child_run.hpp"
#include "dock_layout_restart.hpp"
#include "host_window.hpp"
#include "settings_dialog_driver.hpp"
#include "vexa_run.hpp"
#include "zip_bytes.hpp"

#include <gtest/gtest.h>

#include <obs-nix-platform.h>

#include <QAction>
#include <QDateTime>
#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QTimer>

#include <optional>

namespace fs = std::filesystem;

namespace {

std::vector<QTimer *> update_timers()
{
	std::vector<QTimer *> timers;
	for (QTimer *timer : host::window()->findChildren<QTimer *>())
		if (timer->interval() == 900000 && timer->isActive() && !timer->isSingleShot())
			timers.push_back(timer);
	return timers;
}

size_t count_calls(const RecordingBrowserControl &browser, const std::string &name)
{
	size_t count = 0;
	for (const BrowserCall &call : browser.calls)
		count += call.name == name;
	return count;
}

bool first_check_applied()
{
	return !host::log_lines_with("[vexa] база").empty();
}

void expect_nothing_installed()
{
	EXPECT_TRUE(host::window()->dock_ids().empty());
	EXPECT_TRUE(host::window()->tools_menu()->actions().empty());
	EXPECT_TRUE(update_timers().empty());
	EXPECT_TRUE(host::log_lines_with("[vexa] запущен").empty());
}

TEST(Startup, WithoutChannelsInstallsMenuTimerAndFirstCheck)
{
	VexaRun vexa;
	vexa.write_page_script("/* page */");
	vexa.start();

	EXPECT_EQ(host::log_lines_with("[vexa] запущен"),
		  std::vector<std::string>{"[vexa] запущен (Twitch: —, VK Live: —)"});
	EXPECT_TRUE(host::window()->dock_ids().empty());
	EXPECT_EQ(count_calls(vexa.browser(), "create_widget"), 0u);
	ASSERT_NE(vexa.tools_action(), nullptr);
	EXPECT_EQ(host::window()->tools_menu()->actions().size(), 1);
	ASSERT_EQ(update_timers().size(), 1u);
	EXPECT_EQ(update_timers()[0]->parent(), host::window());
	// The first check runs at once; with no server it fails and says so.
	ASSERT_TRUE(wait_until(first_check_applied));
	EXPECT_EQ(host::log_lines_with("[vexa] база не скачалась: ").size(), 1u);
}

TEST(Startup, StartLineNamesTheChannels)
{
	VexaRun vexa;
	vexa.write_page_script("");
	vexa.write_settings("vexa_streamer", "Vexa.Live");
	vexa.start();
	EXPECT_EQ(host::log_lines_with("[vexa] запущен"),
		  std::vector<std::string>{"[vexa] запущен (Twitch: vexa_streamer, VK Live: Vexa.Live)"});
}

struct BrowserFailure {
	const char *name;
	std::string variant;
	int panel_version;
	int reported;
};

class StartupWithoutUsableBrowser : public testing::TestWithParam<BrowserFailure> {};

TEST_P(StartupWithoutUsableBrowser, LogsTheVersionAndInstallsNothing)
{
	const BrowserFailure &c = GetParam();
	VexaRun vexa;
	vexa.write_page_script("/* page */");
	vexa.write_settings("vexa_streamer", "vexa_vk");
	vexa.start(c.variant, [&](RecordingBrowserControl *control) {
		if (control)
			control->panel_version = c.panel_version;
	});
	EXPECT_EQ(host::log_lines_with("[vexa] нужен модуль браузера"),
		  std::vector<std::string>{"[vexa] нужен модуль браузера OBS (obs-browser, версия панели 3+), есть: " +
					   std::to_string(c.reported)});
	expect_nothing_installed();
	if (!c.variant.empty()) {
		EXPECT_EQ(count_calls(vexa.browser(), "init_browser"), 0u);
	}

	// Exit after a startup that ended here only closes the requests.
	vexa.close();
	if (!c.variant.empty()) {
		EXPECT_EQ(count_calls(vexa.browser(), "FlushStore"), 0u);
	}
}

// Failure messages name the case, not its bytes.
void PrintTo(const BrowserFailure &c, std::ostream *out)
{
	*out << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, StartupWithoutUsableBrowser,
			 testing::Values(BrowserFailure{"PanelVersion2", "full", 2, 2},
					 BrowserFailure{"NegativeVersion", "full", -1, -1},
					 BrowserFailure{"NoVersionSymbol", "without_version", 3, 0},
					 BrowserFailure{"NoFactorySymbol", "without_factory", 3, 3},
					 BrowserFailure{"NoBrowserModule", "", 0, 0}),
			 [](const testing::TestParamInfo<BrowserFailure> &info) { return info.param.name; });

// On Wayland OBS itself has no browser panels; the module asks the browser module for
// nothing there. Started again under X11, it starts as usual.
TEST(Startup, OnWaylandNoBrowserIsAskedForAndALaterEventStartsAgain)
{
	VexaRun vexa;
	vexa.write_page_script("/* page */");
	vexa.write_settings("vexa_streamer", "vexa_vk");
	const obs_nix_platform_type platform = obs_get_nix_platform();
	vexa.start("full", [](RecordingBrowserControl *) { obs_set_nix_platform(OBS_NIX_PLATFORM_WAYLAND); });

	const std::string line = "[vexa] OBS запущен под Wayland: браузерных доков там нет. Запустите OBS под X11 "
				 "(XWayland): QT_QPA_PLATFORM=xcb obs";
	std::vector<int> levels;
	for (const host::LogLine &logged : host::log_lines())
		if (logged.text == line)
			levels.push_back(logged.level);
	EXPECT_EQ(levels, std::vector<int>{LOG_ERROR});
	EXPECT_TRUE(vexa.browser().calls.empty());
	EXPECT_EQ(vexa.browser().symbol_calls, 0);
	expect_nothing_installed();
	EXPECT_FALSE(fs::exists(vexa.obs().vexa_config_folder() / "data.zip"));

	obs_set_nix_platform(platform);
	host::fire_event(OBS_FRONTEND_EVENT_FINISHED_LOADING);
	EXPECT_EQ(host::window()->dock_ids(), (std::vector<std::string>{"vexa-twitch", "vexa-vk"}));
	EXPECT_EQ(host::window()->tools_menu()->actions().size(), 1);
	EXPECT_EQ(host::log_lines_with("[vexa] запущен").size(), 1u);
}

TEST(Startup, MissingPageScriptStopsAndALaterEventStartsAgain)
{
	VexaRun vexa;
	vexa.write_settings("vexa_streamer", "");
	// A folder by the script's name is no script; it goes before the next start.
	fs::create_directories(vexa.data.path() / "vexa-obs.js" / "inside");
	vexa.start();
	EXPECT_EQ(host::log_lines_with("[vexa] не найден"),
		  std::vector<std::string>{"[vexa] не найден vexa-obs.js в папке плагина"});
	expect_nothing_installed();

	fs::remove_all(vexa.data.path() / "vexa-obs.js");
	host::fire_event(OBS_FRONTEND_EVENT_FINISHED_LOADING);
	// Both times the next line says where the script was looked for.
	const std::string folder_line = "[vexa] папка плагина: " + fs::canonical(vexa.data.path()).u8string();
	const std::vector<host::LogLine> lines = host::log_lines();
	size_t after_error = 0;
	for (size_t i = 0; i + 1 < lines.size(); ++i)
		if (lines[i].text == "[vexa] не найден vexa-obs.js в папке плагина") {
			EXPECT_EQ(fs::path(lines[i + 1].text).lexically_normal().u8string(), folder_line);
			EXPECT_EQ(lines[i + 1].level, LOG_ERROR);
			++after_error;
		}
	EXPECT_EQ(after_error, 2u);
	expect_nothing_installed();

	vexa.write_page_script("/* page */");
	host::fire_event(OBS_FRONTEND_EVENT_FINISHED_LOADING);
	EXPECT_EQ(host::log_lines_with("[vexa] запущен").size(), 1u);
	EXPECT_EQ(host::window()->dock_ids(), std::vector<std::string>{"vexa-twitch"});
	EXPECT_EQ(count_calls(vexa.browser(), "init_browser"), 3u);

	// Startup never runs twice.
	host::fire_event(OBS_FRONTEND_EVENT_FINISHED_LOADING);
	EXPECT_EQ(host::log_lines_with("[vexa] запущен").size(), 1u);
	EXPECT_EQ(host::window()->tools_menu()->actions().size(), 1);
}

TEST(Startup, ExitAfterMissingPageScriptFlushesTheCookieStore)
{
	VexaRun vexa;
	vexa.start();
	vexa.close();
	EXPECT_EQ(count_calls(vexa.browser(), "FlushStore"), 1u);
}

// The cached database is read from the module's load on: an exit or an unload before the
// finished-loading event ends that reading.
struct EarlyEnd {
	const char *name;
	bool exit_event;
};

class StartupEndedBeforeItsEvent : public testing::TestWithParam<EarlyEnd> {};

TEST_P(StartupEndedBeforeItsEvent, TouchesNothing)
{
	VexaRun vexa;
	vexa.write_page_script("");
	vexa.write_settings("vexa_streamer", "vexa_vk");
	vexa.write_config_file("data.zip", stored_zip_of_size(16 * 1024 * 1024));
	auto run = std::make_unique<ObsRun>(vexa.config.path());
	RecordingBrowserControl *browser = run->load_browser();
	run->load_vexa(vexa.data.path());
	host::close(GetParam().exit_event);
	EXPECT_TRUE(browser->calls.empty());
	EXPECT_EQ(host::log_lines_with("[vexa] ").size(), 1u) << "only the load's own line";
}

void PrintTo(const EarlyEnd &c, std::ostream *out)
{
	*out << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, StartupEndedBeforeItsEvent,
			 testing::Values(EarlyEnd{"Exit", true}, EarlyEnd{"UnloadWithoutExit", false}),
			 [](const testing::TestParamInfo<EarlyEnd> &info) { return info.param.name; });

// The settings file is read before the event too; its warning still comes where the start
// reads it, and not at all from a start that ends before that.
struct SettingsWarning {
	const char *name;
	const char *browser_variant;
	size_t warnings;
};

class StartupWithTooLargeSettings : public testing::TestWithParam<SettingsWarning> {};

TEST_P(StartupWithTooLargeSettings, WarnsWhereTheStartReadsThem)
{
	const SettingsWarning &c = GetParam();
	VexaRun vexa;
	vexa.write_page_script("/* page */");
	vexa.write_config_file("settings.json", std::string(70000, ' '));
	vexa.start(c.browser_variant);
	// The start's own lines, each as far as its first variable part.
	std::vector<std::string> lines;
	for (const host::LogLine &line : host::log_lines()) {
		if (line.text.rfind("[vexa] ", 0) != 0)
			continue;
		lines.push_back(line.text.substr(0, line.text.find_first_of(":(")));
		if (line.text.rfind("[vexa] запущен", 0) == 0)
			break;
	}
	const std::vector<std::string> expected =
		c.warnings == 0
			? std::vector<std::string>{"[vexa] plugin loaded ", "[vexa] нужен модуль браузера OBS "}
			: std::vector<std::string>{"[vexa] plugin loaded ", "[vexa] слишком большой файл, не прочитан",
						   "[vexa] запущен "};
	EXPECT_EQ(lines, expected);
}

void PrintTo(const SettingsWarning &c, std::ostream *out)
{
	*out << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, StartupWithTooLargeSettings,
			 testing::Values(SettingsWarning{"Started", "full", 1},
					 SettingsWarning{"EndedAtTheBrowserCheck", "", 0}),
			 [](const testing::TestParamInfo<SettingsWarning> &info) { return info.param.name; });

// OBS may report the end of loading after its exit began (a quit during a slow start):
// the module then starts nothing, whether it had not started at all or stopped early.
struct LateFinishedLoading {
	const char *name;
	bool page_script_at_first; // without it, a first start stops early and may run again
};

class StartupAfterExit : public testing::TestWithParam<LateFinishedLoading> {};

TEST_P(StartupAfterExit, StartsNothing)
{
	const LateFinishedLoading &c = GetParam();
	VexaRun vexa;
	vexa.write_settings("vexa_streamer", "vexa_vk");
	ObsRun run(vexa.config.path());
	RecordingBrowserControl *browser = run.load_browser();
	run.load_vexa(vexa.data.path());
	if (!c.page_script_at_first) {
		run.finish_loading();
		ASSERT_EQ(host::log_lines_with("[vexa] не найден").size(), 1u);
	}
	host::fire_event(OBS_FRONTEND_EVENT_EXIT);
	const size_t calls_at_exit = browser->calls.size();

	vexa.write_page_script("/* page */");
	run.finish_loading();
	// A worker started now would be refused its request at once and post that failure.
	process_events(std::chrono::milliseconds(300));
	expect_nothing_installed();
	EXPECT_EQ(browser->calls.size(), calls_at_exit) << browser->calls.back();
	EXPECT_TRUE(host::log_lines_with("[vexa] база").empty());
}

void PrintTo(const LateFinishedLoading &c, std::ostream *out)
{
	*out << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, StartupAfterExit,
			 testing::Values(LateFinishedLoading{"ExitBeforeAnyStart", true},
					 LateFinishedLoading{"ExitAfterAStartThatStoppedEarly", false}),
			 [](const testing::TestParamInfo<LateFinishedLoading> &info) { return info.param.name; });

TEST(Startup, ExitStopsTheTimerAndFlushesCookiesLast)
{
	VexaRun vexa;
	vexa.write_page_script("");
	vexa.start();
	ASSERT_TRUE(wait_until(first_check_applied));
	QPointer<QTimer> timer = update_timers().at(0);
	host::fire_event(OBS_FRONTEND_EVENT_EXIT);
	EXPECT_FALSE(timer->isActive());
	ASSERT_FALSE(vexa.browser().calls.empty());
	EXPECT_EQ(vexa.browser().calls.back(), (BrowserCall{0, "FlushStore", ""}));
}

std::string status_in_dialog(VexaRun &vexa)
{
	std::string status;
	with_settings_dialog(vexa.tools_action(),
			     [&](SettingsDialogView &view) { status = view.status_label->text().toStdString(); });
	return status;
}

struct CachedArchive {
	const char *name;
	std::string (*archive)(); // made only in the case's own process: some are 16 MiB
	// The size shown in the status, or none when the file is not taken as the cache.
	std::optional<std::string> kilobytes;
};

const std::string empty_end_record = std::string("PK\x05\x06", 4) + std::string(18, '\0');

// A close-delimited download cut right after a member that is itself a stored zip.
std::string cut_after_inner_zip()
{
	const std::string inner = stored_zip(std::string(5000, 'i'), "", "pack.bin");
	const std::string outer = stored_zip({{"a.json", "{}"}, {"pack.zip", inner}, {"z.json", "[]"}});
	return outer.substr(0, outer.find(inner) + inner.size());
}

// A central directory several times the size of the end record's span.
std::string many_members()
{
	std::vector<std::pair<std::string, std::string>> members;
	for (int i = 0; i < 3000; ++i)
		members.emplace_back("icons/" + std::string(40, 'a') + std::to_string(i), "{}");
	return stored_zip(members);
}

class StartupWithCachedArchive : public testing::TestWithParam<CachedArchive> {};

TEST_P(StartupWithCachedArchive, NeedsAWholeArchiveWithinTheCap)
{
	const CachedArchive &c = GetParam();
	VexaRun vexa;
	vexa.write_page_script("p");
	vexa.write_settings("", "vexa_vk");
	vexa.write_config_file("data.zip", c.archive());
	vexa.write_config_file("data.head", "0123456789abcdef0123456789abcdef01234567");
	const QDateTime modified(QDate(2026, 3, 7), QTime(9, 5));
	fs::last_write_time(vexa.config_file("data.zip"),
			    fs::file_time_type::clock::now() -
				    std::chrono::seconds(modified.secsTo(QDateTime::currentDateTime())));
	vexa.start();

	const std::string script = vexa.browser().calls_of(1).at(1).argument;
	EXPECT_EQ(script.find("__vexaSetData('") != std::string::npos, c.kilobytes.has_value());
	ASSERT_TRUE(wait_until(first_check_applied));
	const std::string status = status_in_dialog(vexa);
	if (c.kilobytes)
		EXPECT_EQ(status.rfind("База смайлов: " + *c.kilobytes + " КБ, проверена 07.03 09:05\n", 0), 0u)
			<< status;
	else
		EXPECT_EQ(status.rfind("База смайлов ещё не скачана\n", 0), 0u) << status;
}

// Failure messages name the case, not its bytes.
void PrintTo(const CachedArchive &c, std::ostream *out)
{
	*out << c.name;
}

// The module never stores an archive above 16 MiB, so a larger file is not its cache.
INSTANTIATE_TEST_SUITE_P(
	Cases, StartupWithCachedArchive,
	testing::Values(
		CachedArchive{"SmallestWholeArchive", [] { return stored_zip_of_size(stored_zip_overhead); }, "0"},
		CachedArchive{"WholeArchiveAtTheCap", [] { return stored_zip_of_size(16777216); }, "16384"},
		CachedArchive{"OneByteOverTheCap", [] { return stored_zip_of_size(16777217); }, std::nullopt},
		CachedArchive{"CutBeforeItsEnd", [] { return stored_zip_of_size(4096).substr(0, 4090); }, std::nullopt},
		CachedArchive{"SignatureAndAByte", [] { return std::string("PK\x03\x04!", 5); }, std::nullopt},
		CachedArchive{"NoSignature", [] { return "ZK" + stored_zip_of_size(200).substr(2); }, std::nullopt},
		CachedArchive{"Empty", [] { return std::string(); }, std::nullopt},
		CachedArchive{"EndRecordAfterPK", [] { return "PK" + empty_end_record; }, std::nullopt},
		CachedArchive{"EndRecordAfterJunk", [] { return "PK" + std::string(3000, 'j') + empty_end_record; },
			      std::nullopt},
		CachedArchive{"CutAfterAStoredInnerZip", cut_after_inner_zip, std::nullopt},
		CachedArchive{"DirectoryLargerThanTheEndSpan", many_members,
			      std::to_string(many_members().size() >> 10)}),
	[](const testing::TestParamInfo<CachedArchive> &info) { return info.param.name; });

// A folder in a cache file's place (or a read that fails) is no cache file: the
// start goes on without it instead of throwing out of OBS's callback.
class StartupWithFolderInPlaceOf : public testing::TestWithParam<std::string> {};

TEST_P(StartupWithFolderInPlaceOf, CountsItAsMissing)
{
	const std::string folder = GetParam();
	VexaRun vexa;
	vexa.write_page_script("p");
	vexa.write_settings("", "vexa_vk");
	vexa.write_config_file("data.zip", stored_zip_of_size(stored_zip_overhead));
	fs::remove(vexa.config_file(folder));
	fs::create_directories(vexa.config_file(folder) / "inside");
	vexa.start();
	ASSERT_EQ(host::log_lines_with("[vexa] запущен").size(), 1u);
	const std::string script = vexa.browser().calls_of(1).at(1).argument;
	// Without data.head the database is still the cache; without data.zip there is none.
	EXPECT_EQ(script.find("__vexaSetData('") != std::string::npos, folder == "data.head");
}

INSTANTIATE_TEST_SUITE_P(Cases, StartupWithFolderInPlaceOf, testing::Values("data.zip", "data.head"),
			 [](const testing::TestParamInfo<std::string> &info) {
				 return info.param == "data.zip" ? "DataZip" : "DataHead";
			 });

TEST(Startup, SavedDockLayoutComesBackAtTheNextStart)
{
	expect_dock_layout_survives_restart("Startup.SecondRunRestoresTheSavedLayout");
}

CHILD_PROCESS_TEST(Startup, SecondRunRestoresTheSavedLayout)
{
	expect_restored_dock_layout();
}

} // namespace
