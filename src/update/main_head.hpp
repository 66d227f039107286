#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Reads git's smart-HTTP reference advertisement packet by packet, as it arrives, for the
// commit id at the head of refs/heads/main. Only a packet of its own counts, whose payload
// is the 40 lowercase hexadecimal digits, a space and the name, then on the first
// reference the NUL and the capability list, and a line feed at most. A malformed length
// ends the reading with no head.
class MainHeadReader {
public:
	enum class State {
		reading, // more of the advertisement may name it
		found,   // head() is the id
		ended,   // the advertisement ended, or broke off, without it
	};

	// `received` is everything that has arrived so far: the same text, grown at its end.
	// Only the packets completed since the last call are read.
	State read(const std::string &received);
	// The advertisement has arrived whole: the rest of it is read, and without main's
	// packet it has ended, closing flush or not.
	State finish(const std::string &advertisement);
	State state() const { return current; }
	// The id once found, else empty.
	const std::string &head() const { return found_head; }
	// HEAD's id when its capabilities say it points at refs/heads/main, else empty: main's
	// id all the same, for when main's own packet lies beyond what could be read. Empty
	// once the advertisement has ended, as one that ended without main's packet names no main.
	const std::string &head_by_symref() const { return symref_head; }

private:
	void take(std::string_view payload);
	void end();

	State current = State::reading;
	size_t next = 0;      // where the next packet's length stands
	size_t packets = 0;   // data packets looked at
	bool in_refs = false; // past the service announcement and its flush
	size_t refs_read = 0; // reference packets looked at
	std::string found_head;
	std::string symref_head;
};

// The head of main in a whole advertisement, or empty when it names none. Pure; safe on
// any thread.
std::string parse_main_head(const std::string &advertisement);
