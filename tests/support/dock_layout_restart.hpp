#pragma once

// Whether the dock layout a user made comes back when OBS starts again: the first run
// docks and shows the Twitch chat and leaves VK Live hidden, then quits, which saves the
// layout; a second OBS run on the same folders, in a child process, must show it again.

#include <string>

// The first run; `child_test` names the CHILD_PROCESS_TEST that calls
// expect_restored_dock_layout().
void expect_dock_layout_survives_restart(const std::string &child_test);

// The second run, in the child process.
void expect_restored_dock_layout();
