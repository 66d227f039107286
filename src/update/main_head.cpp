#include "update/main_head.hpp"

#include "update/commit_id.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

constexpr std::string_view main_ref = " refs/heads/main";
constexpr size_t id_length = commit_id_size;
constexpr size_t length_digits = 4;
// git's own bound on a packet, its length digits included.
constexpr size_t largest_packet = 65520;
constexpr std::string_view service_announcement = "# service=";
constexpr std::string_view head_ref = " HEAD";
constexpr std::string_view main_symref = "symref=HEAD:refs/heads/main";

// Every byte's value as a hexadecimal digit, or -1.
constexpr std::array<signed char, 256> hex_values = [] {
	std::array<signed char, 256> values{};
	for (int c = 0; c < 256; ++c)
		values[size_t(c)] = static_cast<signed char>(c >= '0' && c <= '9'   ? c - '0'
							     : c >= 'a' && c <= 'f' ? c - 'a' + 10
							     : c >= 'A' && c <= 'F' ? c - 'A' + 10
										    : -1);
	return values;
}();

// The packet length at `at`, or -1 when those four bytes are no length.
long packet_length(const std::string &text, size_t at)
{
	const auto digit = [&](size_t i) {
		return hex_values[static_cast<unsigned char>(text[at + i])];
	};
	const int digits[length_digits] = {digit(0), digit(1), digit(2), digit(3)};
	if ((digits[0] | digits[1] | digits[2] | digits[3]) < 0)
		return -1;
	return long(digits[0]) << 12 | long(digits[1]) << 8 | long(digits[2]) << 4 | long(digits[3]);
}

// Past the first reference, a packet names main only at its own length: with its line
// feed or without.
bool may_name_main(long length)
{
	const long bare = long(length_digits + id_length + main_ref.size());
	return length == bare || length == bare + 1;
}

// `<id> refs/heads/main`, then NUL and capabilities where they are allowed, then at most a line feed.
bool names_main(std::string_view payload, bool capabilities_allowed)
{
	if (payload.size() < id_length + main_ref.size())
		return false;
	// The name first: it tells most packets apart at once.
	if (payload.substr(id_length, main_ref.size()) != main_ref || !is_commit_id(payload.substr(0, id_length)))
		return false;
	std::string_view rest = payload.substr(id_length + main_ref.size());
	if (!rest.empty() && rest.front() == '\0')
		return capabilities_allowed;
	return rest.empty() || rest == "\n";
}

// `<id> HEAD`, NUL, then the capabilities, one of them "symref=HEAD:refs/heads/main": the
// id, which is then main's too, or empty. git sends HEAD first, so this stands in for main's
// own packet when that lies beyond the cap; the caller takes it only while main's packet
// may still come, never from an advertisement that ended without it.
std::string_view head_pointing_at_main(std::string_view payload)
{
	if (payload.size() <= id_length + head_ref.size() || payload.substr(id_length, head_ref.size()) != head_ref ||
	    payload[id_length + head_ref.size()] != '\0' || !is_commit_id(payload.substr(0, id_length)))
		return {};
	std::string_view capabilities = payload.substr(id_length + head_ref.size() + 1);
	if (!capabilities.empty() && capabilities.back() == '\n')
		capabilities.remove_suffix(1);
	while (!capabilities.empty()) {
		const size_t end = std::min(capabilities.find(' '), capabilities.size());
		if (capabilities.substr(0, end) == main_symref)
			return payload.substr(0, id_length);
		capabilities.remove_prefix(std::min(end + 1, capabilities.size()));
	}
	return {};
}

} // namespace

MainHeadReader::State MainHeadReader::read(const std::string &received)
{
	while (current == State::reading && received.size() - next >= length_digits) {
		const long length = packet_length(received, next);
		if (length == 0) { // flush: ends the service announcement, then the references
			next += length_digits;
			if (in_refs || packets == 0)
				end();
			in_refs = true;
			continue;
		}
		if (length < long(length_digits) || length > long(largest_packet)) {
			end();
			break;
		}
		if (received.size() - next < size_t(length))
			break; // the rest of the packet is still on its way
		// Most packets name other refs: those are told apart by their length alone, and the
		// rest are looked at through a view, as copying each would cost an allocation.
		if (refs_read == 0 || may_name_main(length))
			take(std::string_view(received).substr(next + length_digits, size_t(length) - length_digits));
		next += size_t(length);
	}
	return current;
}

MainHeadReader::State MainHeadReader::finish(const std::string &advertisement)
{
	if (read(advertisement) == State::reading)
		end();
	return current;
}

void MainHeadReader::end()
{
	current = State::ended;
	symref_head.clear();
}

void MainHeadReader::take(std::string_view payload)
{
	// Smart HTTP opens with the service announcement; a plain advertisement has none.
	if (packets++ == 0 && payload.compare(0, service_announcement.size(), service_announcement) == 0)
		return;
	in_refs = true;
	const bool first_ref = refs_read++ == 0;
	if (first_ref)
		symref_head = std::string(head_pointing_at_main(payload));
	if (names_main(payload, first_ref)) {
		found_head = std::string(payload.substr(0, id_length));
		current = State::found;
	}
}

std::string parse_main_head(const std::string &advertisement)
{
	MainHeadReader reader;
	reader.finish(advertisement);
	return reader.head();
}
