#pragma once

#include <util/config-file.h>

// Frontend calls that only some OBS versions have, looked up in the running OBS rather
// than linked: on Linux a missing call aborts OBS at its first use, on Windows a missing
// import keeps the module from loading at all.

// The address of the frontend function `name`, or null when this OBS has none.
void *frontend_symbol(const char *name);

// The first of the dock calls (OBS 30 and later) that this OBS lacks, or null.
const char *missing_dock_call();

// The configuration that holds the main window's saved layout: the user configuration
// from OBS 31 on, the global one before; null when there is none.
config_t *dock_layout_config();
