/*
 * Checks across two processes that a dock layout outlives a restart. The first half arranges the
 * docks, closes its run and starts the named child test, handing over the configuration and data
 * folders in two environment variables. The second half reads those variables, loads the modules
 * on the same folders and compares the docks, so both halves must agree on the variable and dock
 * names.
 */
#include "dock_layout_restart.hpp"

#include "child_run.hpp"
#include "host_window.hpp"
#include "vexa_run.hpp"

#include <gtest/gtest.h>

#include <QDockWidget>

namespace fs = std::filesystem;

void expect_dock_layout_survives_restart(const std::string &child_test)
{
	VexaRun first;
	first.write_page_script("");
	first.write_settings("vexa_streamer", "vexa_vk");
	first.start();
	EXPECT_EQ(host::log_lines_with("[vexa] запущен").size(), 1u);
	QDockWidget *twitch = first.dock("vexa-twitch");
	ASSERT_NE(twitch, nullptr);
	twitch->setFloating(false);
	twitch->show();
	process_events();
	ASSERT_TRUE(twitch->isVisible());
	first.close(); // saves the layout where this OBS keeps it

	// Comes after close(), because the child can only restore a layout that has already been
	// written to the configuration folder.
	EXPECT_TRUE(run_test_in_child_process(child_test, {{"VEXA_TEST_CONFIG", first.config.path().u8string()},
							   {"VEXA_TEST_DATA", first.data.path().u8string()}}));
}

void expect_restored_dock_layout()
{
	ObsRun second(fs::u8path(child_environment("VEXA_TEST_CONFIG")));
	RecordingBrowserControl *browser = second.load_browser();
	second.load_vexa(fs::u8path(child_environment("VEXA_TEST_DATA")));
	second.finish_loading();
	process_events();
	QDockWidget *twitch = host::window()->find_dock("vexa-twitch");
	ASSERT_NE(twitch, nullptr);
	EXPECT_TRUE(twitch->isVisible());
	EXPECT_FALSE(twitch->isFloating());
	EXPECT_EQ(host::window()->dockWidgetArea(twitch), Qt::RightDockWidgetArea);
	QDockWidget *vk = host::window()->find_dock("vexa-vk");
	ASSERT_NE(vk, nullptr);
	EXPECT_FALSE(vk->isVisible());

	// The dock the layout shows opened its page with its startup script; the closed one
	// has no browser yet.
	ASSERT_NE(browser, nullptr);
	// Entry 1 is checked as the Twitch dock and entry 2 as the VK one. The size is asserted first,
	// since at() would throw on a shorter list.
	ASSERT_EQ(browser->states.size(), 3u);
	ASSERT_TRUE(wait_until([&] { return browser->states.at(1).loads > 0; }));
	process_events();
	const std::vector<BrowserCall> twitch_calls = browser->calls_of(1);
	ASSERT_FALSE(twitch_calls.empty());
	EXPECT_EQ(twitch_calls.back().name, "startup script ran");
	EXPECT_EQ(twitch_calls.back().page, twitch_url("vexa_streamer"));
	EXPECT_EQ(browser->states.at(1).loads, 1);
	EXPECT_FALSE(browser->states.at(2).has_browser);
}
