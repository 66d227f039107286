#pragma once

#include <QString>

#include <string>

// Turn what the user typed or pasted (a login, an address, a whole link) into a channel
// name, or into the empty string when the text is not acceptable. These are the only way
// a name enters the module: page addresses and scripts are built from the result unescaped.

// A Twitch login: 1 to 25 lower-case Latin letters, digits and "_".
std::string normalize_twitch_channel(const QString &input);

// A VK Live channel name: 1 to 64 Latin letters of either case, digits, "_", "." and "-".
std::string normalize_vk_channel(const QString &input);

// Compiles the patterns the two above use now, so that they outlive what is made after them
// (static destruction): the start's preparation thread may still use them then.
void make_channel_patterns();
