#pragma once

#include <string>

struct ChatDock;

// Brings both docks in line with the channel names: Twitch first, then VK Live.
void update_docks();

// Creates, retargets or (with an empty address) removes one dock.
void update_dock(ChatDock &dock, const std::string &url);
