#pragma once

#include <string>

// The pair of channel names in use; an empty name means that site gets no dock.
// Both hold only what the channel-name normalizers return.
struct ChannelSettings {
	std::string twitch;
	std::string vk;
};
