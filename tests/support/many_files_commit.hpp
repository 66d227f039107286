#pragma once

#include "git_server.hpp"

#include <string>

// Commits `count` tiny files to the server's main branch in one step through git
// fast-import, which takes seconds where writing and adding the files takes minutes on a
// slow disk. Returns the new head; throws when git fails.
std::string commit_many_files(GitServer &server, int count);
