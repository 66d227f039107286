#pragma once

// Web hosts of the two chat sites; page addresses and link patterns are built from these.
inline constexpr char twitch_host[] = "www.twitch.tv";
inline constexpr char vk_live_host[] = "live.vkvideo.ru";
