#pragma once

#include <string>

// Brings every site's dock in line with its channel name, in the sites' order. With
// `configuration_changed` (the Twitch channel, which every page's startup script carries),
// a dock that keeps its address gets the new script and a reload; one that gets a new
// address only loads it, with the new script.
// `startup_script`, when given, is the script composed from the current state, made
// elsewhere so that it is not composed here.
void update_docks(bool configuration_changed = false, const std::string *startup_script = nullptr);

// Whether update_docks(configuration_changed) would give any panel a startup script.
bool docks_need_startup_script(bool configuration_changed);
