#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

// A git commit id as git writes it: 40 lowercase hexadecimal digits.
inline constexpr size_t commit_id_size = 40;

inline bool is_commit_id(std::string_view text)
{
	return text.size() == commit_id_size && std::all_of(text.begin(), text.end(), [](char c) {
		       return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
	       });
}
