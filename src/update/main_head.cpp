#include "update/main_head.hpp"

#include <string_view>

namespace {

constexpr std::string_view branch_name = " refs/heads/main";
constexpr size_t id_length = 40;

bool is_lower_hex(char c)
{
	return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// main-old, mainline and main/next share the prefix; only an end of line, the NUL
// before the capability list or the end of the data closes the name itself.
bool ends_name(const std::string &text, size_t after)
{
	return after == text.size() || text[after] == '\n' || text[after] == '\0';
}

bool is_id(std::string_view candidate)
{
	for (char c : candidate)
		if (!is_lower_hex(c))
			return false;
	return true;
}

} // namespace

std::string parse_main_head(const std::string &advertisement)
{
	for (size_t p = advertisement.find(branch_name); p != std::string::npos;
	     p = advertisement.find(branch_name, p + 1)) {
		if (p < id_length || !ends_name(advertisement, p + branch_name.size()))
			continue;
		const std::string_view id(advertisement.data() + p - id_length, id_length);
		if (is_id(id))
			return std::string(id);
	}
	return {};
}
