#include "update/main_head.hpp"

#include "update/commit_id.hpp"

#include <algorithm>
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

int hex_value(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

// The packet length at `at`, or -1 when those four bytes are no length.
long packet_length(const std::string &text, size_t at)
{
	long length = 0;
	for (size_t i = 0; i < length_digits; ++i) {
		const int digit = hex_value(text[at + i]);
		if (digit < 0)
			return -1;
		length = length * 16 + digit;
	}
	return length;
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

// `<id> HEAD`, NUL, then the capabilities, one of them naming main as HEAD's target: the
// id, or empty.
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
		// A view: most packets name other refs, and copying each would cost an allocation.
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
