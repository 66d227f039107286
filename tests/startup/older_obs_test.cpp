// The module in the frontend of an older OBS: 30 has the dock calls but keeps the
// layout in its global configuration; 29 has no dock calls at all.

#include "child_run.hpp"
#include "host_window.hpp"
#include "vexa_run.hpp"

#include <gtest/gtest.h>

#include <QDockWidget>
#include <QMenu>

namespace fs = std::filesystem;

namespace {

#if VEXA_TEST_OBS_VERSION >= 30

TEST(OlderObs, StartsAndKeepsTheDockLayoutInTheGlobalConfiguration)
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
	first.close(); // the host saves the layout where this OBS keeps it

	EXPECT_TRUE(run_test_in_child_process("OlderObs.SecondRunRestoresTheLayout",
					      {{"VEXA_TEST_CONFIG", first.config.path().u8string()},
					       {"VEXA_TEST_DATA", first.data.path().u8string()}}));
}

CHILD_PROCESS_TEST(OlderObs, SecondRunRestoresTheLayout)
{
	ObsRun second(fs::u8path(child_environment("VEXA_TEST_CONFIG")));
	second.load_browser();
	second.load_vexa(fs::u8path(child_environment("VEXA_TEST_DATA")));
	second.finish_loading();
	process_events();
	QDockWidget *twitch = host::window()->find_dock("vexa-twitch");
	ASSERT_NE(twitch, nullptr);
	EXPECT_TRUE(twitch->isVisible());
	EXPECT_FALSE(twitch->isFloating());
	QDockWidget *vk = host::window()->find_dock("vexa-vk");
	ASSERT_NE(vk, nullptr);
	EXPECT_FALSE(vk->isVisible());
}

#else

// Calling a frontend function this OBS lacks would abort it; the module says what it
// needs and stays out of the way.
TEST(OlderObs, WithoutDockCallsRefusesToStart)
{
	VexaRun vexa;
	vexa.write_page_script("");
	vexa.write_settings("vexa_streamer", "vexa_vk");
	vexa.start();
	EXPECT_EQ(
		host::log_lines_with("[vexa] нужен OBS"),
		std::vector<std::string>{"[vexa] нужен OBS 30 или новее: в этом OBS нет obs_frontend_add_dock_by_id"});
	EXPECT_TRUE(vexa.browser().calls.empty());
	EXPECT_TRUE(host::window()->dock_ids().empty());
	EXPECT_TRUE(host::window()->tools_menu()->actions().empty());
	vexa.close();
}

#endif

} // namespace
