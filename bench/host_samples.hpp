#pragma once

#include <string>
#include <vector>

// One sample of a figure that needs a fresh OBS process, run in this process: prints
// "sample <seconds>" or "error <reason>" and returns the exit code.
int run_host_sample(const std::vector<std::string> &arguments);
