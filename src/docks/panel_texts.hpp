#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// The two texts the panels get, composed from the parts given: no state is read, so any
// thread may compose them.

// Writes exactly the base64 text's characters at the pointer given.
using Base64Write = std::function<void(char *base64)>;
// The same, or false when it cannot (a file read in pieces).
using Base64Fill = std::function<bool(char *base64)>;

// The data call around a base64 text of `base64_size` characters that `write` puts in
// place, so the text is made once, inside the call.
std::string compose_data_call(size_t base64_size, const Base64Write &write);

// The same with a `fill` that may fail: `out` is replaced only on success.
[[nodiscard]] bool compose_data_call(size_t base64_size, const Base64Fill &fill, std::string &out);

// Appends the base64 text's characters to the string given, in as many steps as it likes;
// false when it cannot.
using Base64Append = std::function<bool(std::string &call)>;

// The same data call with its text appended in steps: the call's memory is touched step by
// step, so whoever appends may stop between them. `out` is replaced only on success.
bool compose_data_call_appending(size_t base64_size, const Base64Append &append, std::string &out);

// The base64 text inside a data call (empty for an empty call).
std::string_view base64_of(std::string_view data_call);

// The configuration line, the page script and, when there is one, the data call.
std::string compose_startup_script(std::string_view twitch, std::string_view page_script, std::string_view data_call);
