#pragma once

#include "core/channel_settings.hpp"

// The channel names stored in "settings.json" in the module's configuration folder,
// each passed through its normalizer again; two empty names when there is no readable file.
ChannelSettings load_settings();

// Writes both names, and nothing else, through libobs's crash-safe save, which keeps
// the previous file as the backup that load_settings falls back to.
void save_settings(const ChannelSettings &settings);
