#pragma once

// A later OBS start is a new process: libobs keeps module files loaded until the
// process ends, so checks across a restart run a test of the same executable anew.

#include <string>
#include <utility>
#include <vector>

// Runs the test `test_name` (normally a DISABLED_ one) of this executable in a new
// process with `environment` added, and returns whether it passed.
bool run_test_in_child_process(const std::string &test_name,
			       const std::vector<std::pair<std::string, std::string>> &environment);

// A value the parent passed in the environment; empty when absent.
std::string child_environment(const char *name);
