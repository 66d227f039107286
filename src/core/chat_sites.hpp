#pragma once

#include "core/channel_settings.hpp"
#include "core/plugin_state.hpp"

#include <QString>

#include <string>

// What tells one chat site from another. A dock, its page address, its member of
// settings.json, its row of the settings dialog and its part of the start's log line are
// made alike for every site from its record here.
struct ChatSite {
	// The site's name in the log.
	const char *name;
	// Given to OBS; the dock's title is a key of data/locale/*.ini.
	const char *dock_id;
	const char *title_key;
	// The member of settings.json that holds its channel.
	const char *settings_key;
	// The web host; its chat page is "https://", the host, `address_before`, the
	// channel name and `address_after`.
	const char *host;
	const char *address_before;
	const char *address_after;
	// The channel's name in the channel settings and the dock in the plug-in's state.
	std::string ChannelSettings::*channel;
	ChatDock PluginState::*dock;
	// What the user typed or pasted, made a channel name, or empty when it is none.
	std::string (*normalize)(const QString &input);
	// The settings dialog's texts (keys): the row's label, the field's placeholder and the
	// error for what normalizes to nothing. A "%1" in them stands for the host.
	const char *label_key;
	const char *placeholder_key;
	const char *error_key;
};

extern const ChatSite twitch_site;
extern const ChatSite vk_site;

// Twitch first, then VK Live: the order of the docks, the dialog's rows and its checks.
inline const ChatSite *const chat_sites[] = {&twitch_site, &vk_site};

// The site's chat page of a channel; empty for no channel, which means no dock.
std::string chat_address(const ChatSite &site, const std::string &channel);
