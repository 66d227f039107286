// Startup and exit against the real git server: the first check of a cold start, and
// an exit while that check is stuck in the network.

#include "child_run.hpp"
#include "git_server.hpp"
#include "served_vexa_test.hpp"
#include "host_window.hpp"
#include "settings_dialog_driver.hpp"
#include "vexa_run.hpp"

#include <gtest/gtest.h>

#include <memory>

#include <QMenu>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using Target = GitServer::Target;
using Mode = GitServer::Mode;

class StartupWithServer : public ServedVexaTest {
protected:
	StartupWithServer() : ServedVexaTest("/* page */") {}
};

TEST_F(StartupWithServer, ColdStartWithNoFilesDownloadsTheDatabase)
{
	const std::string head = server.commit({{"emotes.json", "{\"Kappa\": 1}"}});
	const std::string archive = server.archive();
	server.start();
	vexa.start();

	EXPECT_EQ(host::log_lines_with("[vexa] запущен"),
		  std::vector<std::string>{"[vexa] запущен (Twitch: —, VK Live: —)"});
	EXPECT_TRUE(host::window()->dock_ids().empty());
	EXPECT_NE(vexa.tools_action(), nullptr);
	ASSERT_TRUE(wait_until([] { return !host::log_lines_with("[vexa] база").empty(); }));
	EXPECT_EQ(host::log_lines_with("[vexa] база"),
		  std::vector<std::string>{"[vexa] база обновлена (" + std::to_string(archive.size()) + " байт)"});
	EXPECT_EQ(server.requests(), (std::vector<std::string>{GitServer::target_of(Target::advertisement),
							       GitServer::target_of(Target::archive)}));
	EXPECT_EQ(vexa.read_config_file("data.zip"), archive);
	EXPECT_EQ(vexa.read_config_file("data.head"), head);
	EXPECT_FALSE(vexa.read_config_file("settings.json")) << "nothing was confirmed, so nothing is saved";
}

// What a streamer pastes into a support thread: a whole run, from the start through an
// update and the dialog to the unload, has no line of a frontend call OBS no longer takes.
TEST_F(StartupWithServer, AWholeRunLogsNoFrontendCallAfterTheExit)
{
	server.commit({{"emotes.json", "{\"Kappa\": 1}"}});
	server.start();
	vexa.write_settings("vexa_streamer", "vexa_vk");
	vexa.start();
	ASSERT_TRUE(wait_until([] { return !host::log_lines_with("[vexa] база обновлена").empty(); }));
	ASSERT_TRUE(with_settings_dialog(vexa.tools_action(), [](SettingsDialogView &view) { view.click_ok(); }));
	vexa.close();
	EXPECT_FALSE(host::running());
	EXPECT_EQ(host::log_lines_with("Tried to call"), std::vector<std::string>{});
}

// A head is 40 bytes: a data.head over 64 bytes is not one, counts as absent without
// being read, and the first check downloads the archive again.
TEST_F(StartupWithServer, HeadFileOverSixtyFourBytesCountsAsAbsent)
{
	const std::string head = server.commit({{"emotes.json", "{\"Kappa\": 1}"}});
	const std::string archive = server.archive();
	server.start();
	vexa.write_config_file("data.zip", archive);
	vexa.write_config_file("data.head", head + std::string(25, '\n'));
	fs::resize_file(vexa.config_file("data.head"), uint64_t(1) << 30);
	rusage before{};
	getrusage(RUSAGE_SELF, &before);
	vexa.start();
	ASSERT_TRUE(wait_until([] { return !host::log_lines_with("[vexa] запущен").empty(); }));
	rusage after{};
	getrusage(RUSAGE_SELF, &after);
	EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << "data.head was read";

	ASSERT_TRUE(server.wait_for_requests(Target::archive, 1));
	ASSERT_TRUE(wait_until([&] {
		std::error_code error;
		return fs::file_size(vexa.config_file("data.head"), error) == head.size();
	}));
	EXPECT_EQ(vexa.read_config_file("data.head"), head);
	EXPECT_EQ(server.requests(), (std::vector<std::string>{GitServer::target_of(Target::advertisement),
							       GitServer::target_of(Target::archive)}));
	EXPECT_EQ(vexa.read_config_file("data.zip"), archive);
}

TEST_F(StartupWithServer, ExitWhileTheDownloadStallsDoesNotWaitForTheNetwork)
{
	server.commit({{"emotes.json", std::string(300000, 'x')}});
	server.set_mode(Target::archive, Mode::stall_mid_body);
	server.start();
	vexa.write_settings("vexa_streamer", "");
	vexa.start();
	ASSERT_TRUE(server.wait_for_requests(Target::archive, 1));

	// The server never finishes the body; only the client's own 60 s stall limit would
	// end the download. The exit must not wait for it.
	const auto before = std::chrono::steady_clock::now();
	vexa.close();
	EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(20));

	const auto &calls = vexa.browser().calls;
	EXPECT_EQ(std::count(calls.begin(), calls.end(), BrowserCall{0, "FlushStore", ""}), 1);
	// After the flush the panels only go with the main window.
	const auto flush = std::find(calls.begin(), calls.end(), BrowserCall{0, "FlushStore", ""});
	EXPECT_TRUE(
		std::all_of(flush + 1, calls.end(), [](const BrowserCall &call) { return call.name == "destroyed"; }));
	EXPECT_FALSE(vexa.read_config_file("data.zip"));
	EXPECT_FALSE(vexa.read_config_file("data.head"));
	// The aborted check's result reached the event queue during the exit, and the host
	// delivered its events before unloading: it must not have been applied.
	EXPECT_TRUE(host::log_lines_with("[vexa] база").empty());
}

// A frontend that ends without its exit event: unloading the module still ends the
// download, before any of the module's statics go. Run in a process of its own, whose
// end would otherwise wait for the stalled download.
TEST_F(StartupWithServer, UnloadWithoutExitEventEndsTheDownload)
{
	server.commit({{"emotes.json", std::string(300000, 'x')}});
	server.set_mode(Target::archive, Mode::stall_mid_body);
	server.start();
	const auto before = std::chrono::steady_clock::now();
	EXPECT_TRUE(run_test_in_child_process("StartupWithServerChild.UnloadDuringAStalledDownload", {}));
	EXPECT_TRUE(server.wait_for_requests(Target::archive, 1, 0));
	EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(20));
}

// A host whose process ends without shutting libobs down: the module's statics go at the
// process's end with the download still stalled, and that end must not wait for it.
TEST_F(StartupWithServer, ProcessEndWithoutShutdownEndsTheDownload)
{
	server.commit({{"emotes.json", std::string(300000, 'x')}});
	server.set_mode(Target::archive, Mode::stall_mid_body);
	server.start();
	const auto before = std::chrono::steady_clock::now();
	EXPECT_TRUE(run_test_in_child_process("StartupWithServerChild.EndWithoutShutdown", {}));
	EXPECT_TRUE(server.wait_for_requests(Target::archive, 1, 0));
	EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(20));
}

CHILD_PROCESS_TEST(StartupWithServerChild, EndWithoutShutdown)
{
	// Never closed: libobs and the module are still running when the process ends.
	VexaRun &vexa = *std::make_unique<VexaRun>().release();
	vexa.write_page_script("/* page */");
	vexa.start();
	process_events(std::chrono::milliseconds(1500));
}

CHILD_PROCESS_TEST(StartupWithServerChild, UnloadDuringAStalledDownload)
{
	VexaRun vexa;
	vexa.write_page_script("/* page */");
	vexa.start();
	// The parent's server stalls the archive; give the request time to reach it.
	process_events(std::chrono::milliseconds(1500));
	host::close(false);
}

} // namespace
