// The module in the frontend of an older OBS: 30 has the dock calls but keeps the
// layout in its global configuration; 29 has no dock calls at all.

#include "child_run.hpp"
#include "dock_layout_restart.hpp"
#include "host_window.hpp"
#include "vexa_run.hpp"

#include <gtest/gtest.h>

#include <QDockWidget>
#include <QMenu>

namespace fs = std::filesystem;

namespace {

#if VEXA_TEST_OBS_VERSION >= 30

// The layout is saved to and restored from the global configuration there.
TEST(OlderObs, StartsAndKeepsTheDockLayout)
{
	expect_dock_layout_survives_restart("OlderObs.SecondRunRestoresTheLayout");
}

CHILD_PROCESS_TEST(OlderObs, SecondRunRestoresTheLayout)
{
	expect_restored_dock_layout();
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
