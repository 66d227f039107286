/*
 * Describes each chat site as constant data, tying address parts and text keys to its channel and
 * dock members, and builds chat page addresses from it.
 */
#include "core/chat_sites.hpp"

#include "settings/channel_names.hpp"

const ChatSite twitch_site = {
	"Twitch",
	"vexa-twitch",
	"Vexa.Dock.Twitch",
	"twitch",
	"www.twitch.tv",
	"/popout/",
	"/chat",
	&ChannelSettings::twitch,
	&PluginState::twitch_dock,
	normalize_twitch_channel,
	"Vexa.Dialog.TwitchLabel",
	"Vexa.Dialog.TwitchPlaceholder",
	"Vexa.Dialog.TwitchError",
};

const ChatSite vk_site = {
	"VK Live",
	"vexa-vk",
	"Vexa.Dock.VkLive",
	"vk",
	"live.vkvideo.ru",
	"/",
	"/only-chat",
	&ChannelSettings::vk,
	&PluginState::vk_dock,
	normalize_vk_channel,
	"Vexa.Dialog.VkLiveLabel",
	"Vexa.Dialog.VkLivePlaceholder",
	"Vexa.Dialog.VkLiveError",
};

std::string chat_address(const ChatSite &site, const std::string &channel)
{
	if (channel.empty())
		return {};
	// The channel goes in unescaped, so it must already be normalized; "abc" on Twitch gives the
	// path /popout/abc/chat.
	return std::string("https://") + site.host + site.address_before + channel + site.address_after;
}
