#pragma once

#include <string>

// The script every chat page runs first: the configuration line, the page script
// and, when a database is loaded, the data call. Composed anew on every call.
std::string build_startup_script();
