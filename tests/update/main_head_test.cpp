// Finding the head of main in git's reference advertisement.

#include "git_server.hpp"
#include "test_server.hpp"
#include "update/http_client.hpp"
#include "update/main_head.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace std::string_literals;

namespace {

// Checks that the commit id of refs/heads/main is taken from a git-upload-pack advertisement by
// its packet framing, not by a text search. Hand-built packets go through parse_main_head for
// malformed and look-alike input, and through MainHeadReader for data that is still arriving. The
// later tests use what git itself produces, in the end fetched with http_get under a 65536-byte
// limit. The reader starts in reading and moves to found or ended; the answer taken from HEAD's
// symref is expected only while it is still reading.
const std::string id = "558db26ef1ffabb95780582a18ae975a6064edd5";
const std::string other_id = "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c";
const std::string capabilities = "multi_ack thin-pack side-band side-band-64k ofs-delta shallow no-progress "
				 "include-tag multi_ack_detailed no-done symref=HEAD:refs/heads/main "
				 "object-format=sha1 agent=git/2.39.5";

// One pkt-line: four hexadecimal length digits, then the payload.
std::string pkt(const std::string &payload)
{
	// Four digits and the terminating NUL. The length counts its own four digits, so a 40-digit id
	// with " refs/heads/main\n" is 57 + 4 = 61 bytes and gets "003d".
	char length[5];
	snprintf(length, sizeof length, "%04zx", payload.size() + 4);
	return length + payload;
}

// This flush closes only the announcement; the references follow it and end with a flush of their
// own.
const std::string service = pkt("# service=git-upload-pack\n") + "0000";

std::string upper(std::string text)
{
	for (char &c : text)
		c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
	return text;
}

// Advertisements git itself never sends.
TEST(MainHead, HandMadeAdvertisements)
{
	const std::string id64 = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
	// The s suffix keeps the NUL that separates the name from the capabilities; as a plain C
	// string the literal would end at " HEAD".
	const std::string head_line = pkt(other_id + " HEAD\0"s + capabilities + "\n");
	std::string near_cap = service + head_line;
	for (int branch = 0; near_cap.size() < 65536 - 100; ++branch)
		near_cap += pkt(other_id + " refs/heads/feature-" + std::to_string(branch) + "\n");
	near_cap += pkt(id + " refs/heads/main\n") + "0000";
	// A 39-digit id whose packet length is one short of its line: the text before
	// " refs/heads/main" is 40 hexadecimal digits only when the length's last digit is borrowed.
	const std::string short_id = id.substr(1);
	// The borrowed digit is the id's first, 5, so framing reads "0035", 53 bytes: the length, the
	// 39 digits and " refs/head". A plain text search would still see the complete id in front of
	// the name.
	const std::string borrowed = "003" + id.substr(0, 1) + short_id + " refs/heads/main\n";

	struct Case {
		const char *name;
		std::string advertisement;
		// Empty when no line may be accepted.
		std::string head;
	};
	// Two of the lengths need their numbers. "0003" cannot even cover its own four digits. "fff5"
	// is 65525, above the protocol's limit of 65520, and the 65600 filler bytes make sure that the
	// packet is refused for its length and not for missing data.
	const Case cases[] = {
		{"empty input", "", ""},
		{"main line only", service + pkt(id + " refs/heads/main\n") + "0000", id},
		{"main as the first reference, with capabilities",
		 service + pkt(id + " refs/heads/main\0"s + capabilities + "\n") + "0000", id},
		{"no line feed after the name", service + pkt(id + " refs/heads/main") + "0000", id},
		{"no service announcement", pkt(id + " refs/heads/main\n") + "0000", id},
		{"unframed text", id + " refs/heads/main\n", ""},
		{"39-digit id borrowing a length digit", service + borrowed + "0000", ""},
		{"CR LF after the name", service + pkt(id + " refs/heads/main\r\n") + "0000", ""},
		{"two line feeds after the name", service + pkt(id + " refs/heads/main\n\n") + "0000", ""},
		{"capabilities on a later reference",
		 service + head_line + pkt(id + " refs/heads/main\0agent=x\n"s) + "0000", ""},
		{"main-old, main/next and mainline before main",
		 service + pkt(other_id + " refs/heads/main-old\0"s + capabilities + "\n") +
			 pkt(other_id + " refs/heads/main/next\n") + pkt(other_id + " refs/heads/mainline\n") +
			 pkt(id + " refs/heads/main\n") + "0000",
		 id},
		{"uppercase id skipped",
		 service + pkt(upper(other_id) + " refs/heads/main\n") + pkt(id + " refs/heads/main\n") + "0000", id},
		{"uppercase id only", service + pkt(upper(id) + " refs/heads/main\n") + "0000", ""},
		{"default branch only as a capability",
		 service + pkt(id + " HEAD\0"s + capabilities + "\n") + pkt(id + " refs/tags/v1\n") + "0000", ""},
		{"main line inside the capability list",
		 service + pkt(other_id + " HEAD\0"s + "agent=x\n" + id + " refs/heads/main\n") + "0000", ""},
		{"main line inside a later capability list, then the real one",
		 service + pkt(other_id + " refs/heads/dev\0"s + "x\n" + other_id + " refs/heads/main\n") +
			 pkt(id + " refs/heads/main\n") + "0000",
		 id},
		{"main line inside another packet's payload",
		 service + pkt(other_id + " refs/heads/dev\n" + other_id + " refs/heads/main\n") +
			 pkt(id + " refs/heads/main\n") + "0000",
		 id},
		{"main line inside the service announcement",
		 pkt("# service=git-upload-pack\n" + other_id + " refs/heads/main\n") + "0000" +
			 pkt(id + " refs/heads/main\n") + "0000",
		 id},
		{"main line inside a packet cut by the end of the data",
		 service + head_line + pkt(other_id + " refs/heads/dev\n" + id + " refs/heads/main\n").substr(0, 70),
		 ""},
		{"64-digit id", service + pkt(id64 + " refs/heads/main\n") + "0000", ""},
		{"length that is no hexadecimal number", service + "00g1" + id + " refs/heads/main\n0000", ""},
		{"malformed length before main", service + head_line + "0003" + pkt(id + " refs/heads/main\n"), ""},
		{"length beyond git's largest packet",
		 service + "fff5" + pkt(id + " refs/heads/main\n") + std::string(65600, 'x'), ""},
		{"main after the references' flush", service + head_line + "0000" + pkt(id + " refs/heads/main\n"), ""},
		{"first of two acceptable lines",
		 service + pkt(id + " refs/heads/main\n") + pkt(other_id + " refs/heads/main\n") + "0000", id},
		{"body near 64 KiB, main last", near_cap, id},
	};
	for (const Case &c : cases)
		EXPECT_EQ(parse_main_head(c.advertisement), c.head) << c.name;
}

// The reader takes the advertisement as it arrives and says when it knows enough.
TEST(MainHead, ReadsAsTheAdvertisementArrives)
{
	const std::string advertisement = service + pkt(other_id + " HEAD\0"s + capabilities + "\n") +
					  pkt(other_id + " refs/heads/dev\n") + pkt(id + " refs/heads/main\n") +
					  pkt(other_id + " refs/tags/v1\n") + "0000";
	// 17 is the length of the searched text, so this is the offset just past main's line feed. The
	// symref capability does not match, as a colon stands before its refs/heads/main.
	const size_t main_end = advertisement.find(" refs/heads/main\n") + 17;
	MainHeadReader reader;
	std::string received;
	for (char byte : advertisement) {
		received += byte;
		// The reader is given everything received so far, not just the new byte.
		const MainHeadReader::State state = reader.read(received);
		// One byte short of main's line feed the packet is incomplete and the state must still be
		// reading; with that byte it must be found, before the tag and the flush have come.
		ASSERT_EQ(state,
			  received.size() < main_end ? MainHeadReader::State::reading : MainHeadReader::State::found)
			<< received.size();
		if (state != MainHeadReader::State::reading)
			break;
	}
	EXPECT_EQ(reader.head(), id);

	MainHeadReader without_main;
	// Each call passes a string of its own that begins with the same bytes, so the reader cannot
	// rely on a pointer into the text of an earlier call.
	EXPECT_EQ(without_main.read(service + pkt(id + " refs/heads/dev\n")), MainHeadReader::State::reading);
	// Only the flush proves that no main will follow.
	EXPECT_EQ(without_main.read(service + pkt(id + " refs/heads/dev\n") + "0000"), MainHeadReader::State::ended);
	EXPECT_EQ(without_main.head(), "");
}

// HEAD's packet stands in for main's when its capabilities say it points at main.
TEST(MainHead, HeadPointingAtMain)
{
	const std::string symref = "symref=HEAD:refs/heads/main";
	struct Case {
		const char *name;
		std::string advertisement;
		std::string head;
	};
	// No case has its closing flush, which the loop adds where it is wanted.
	const Case cases[] = {
		{"git's capabilities", service + pkt(id + " HEAD\0"s + capabilities + "\n"), id},
		{"symref alone, no line feed", service + pkt(id + " HEAD\0"s + symref), id},
		{"HEAD at another branch", service + pkt(id + " HEAD\0symref=HEAD:refs/heads/trunk agent=x\n"s), ""},
		{"main-old", service + pkt(id + " HEAD\0"s + symref + "-old\n"), ""},
		{"no capabilities", service + pkt(id + " HEAD\n"), ""},
		{"not the first reference",
		 service + pkt(other_id + " refs/heads/dev\0agent=x\n"s) + pkt(id + " HEAD\0"s + symref + "\n"), ""},
		{"uppercase id", service + pkt(upper(id) + " HEAD\0"s + symref + "\n"), ""},
		{"another reference's capabilities", service + pkt(id + " refs/heads/dev\0"s + symref + "\n"), ""},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		MainHeadReader reader;
		EXPECT_EQ(reader.read(c.advertisement), MainHeadReader::State::reading);
		// This must come before finish() below, which ends the same reader and with it the
		// symref's answer.
		EXPECT_EQ(reader.head_by_symref(), c.head);
		EXPECT_EQ(reader.head(), "");
		// Whole, with its closing flush or without, the advertisement names no main.
		MainHeadReader flushed;
		// A complete list without main means there is no such branch, so the symref must no longer
		// stand in for it.
		EXPECT_EQ(flushed.read(c.advertisement + "0000"), MainHeadReader::State::ended);
		EXPECT_EQ(flushed.head_by_symref(), "");
		EXPECT_EQ(reader.finish(c.advertisement), MainHeadReader::State::ended);
		EXPECT_EQ(reader.head_by_symref(), "");
		EXPECT_EQ(reader.head(), "");
	}
}

// What git http-backend answers for real repositories.
TEST(MainHead, GitAdvertisements)
{
	GitServer server;
	server.commit({{"emotes.json", "{}"}});
	const std::string first = server.head();
	server.git({"branch", "main-old"});
	server.git({"branch", "mainline"});
	// The side branches stay at the first commit while main moves on, so taking the id from a
	// neighbouring line would give a different result.
	const std::string head = server.commit({{"emotes.json", "{\"a\": 1}"}});
	ASSERT_NE(head, first);

	const std::string with_head_line = server.advertisement();
	ASSERT_NE(with_head_line.find(" HEAD\0"s), std::string::npos);
	ASSERT_NE(with_head_line.find(first + " refs/heads/main-old\n"), std::string::npos);
	EXPECT_EQ(parse_main_head(with_head_line), head);

	// HEAD names a branch that does not exist: git sends no HEAD line, main comes first.
	server.git({"symbolic-ref", "HEAD", "refs/heads/trunk"});
	const std::string without_head_line = server.advertisement();
	ASSERT_EQ(without_head_line.find(" HEAD\0"s), std::string::npos);
	ASSERT_NE(without_head_line.find(head + " refs/heads/main\0"s), std::string::npos);
	EXPECT_EQ(parse_main_head(without_head_line), head);

	// HEAD already names trunk, so after the rename it points at an existing branch again, but not
	// at main.
	server.git({"branch", "--move", "main", "trunk"});
	const std::string without_main = server.advertisement();
	ASSERT_NE(without_main.find(" refs/heads/trunk"), std::string::npos);
	EXPECT_EQ(parse_main_head(without_main), "");
}

// Real git with many branches and tags, main's packet ending near the 64 KiB cap, read
// through the client as the update check reads it, from a server that sends pieces of
// 40000 bytes: the second one crosses the cap, and over TLS so does its second record.
TEST(MainHead, FoundThroughTheClientUpToTheCapsLastByte)
{
	constexpr size_t cap = 65536;
	GitServer git;
	const std::string head = git.commit({{"emotes.json", "{}"}});
	std::string branches;
	char name[32];
	for (int branch = 0; branch < 955; ++branch) {
		std::snprintf(name, sizeof name, "feature-%03d", branch);
		branches += "create refs/heads/" + std::string(name) + " " + head + "\n";
	}
	// One git process creates all 955 branches from its standard input.
	git.git({"update-ref", "--stdin"}, branches);
	// Tags are listed after the branches, so they lengthen the advertisement without moving main.
	git.tag_many(300);
	const auto main_end = [](const std::string &advertisement) {
		return advertisement.find(" refs/heads/main\n") + 17;
	};
	// One more branch before main, whose name moves main's packet to end at `end`.
	const std::string plain_end = git.advertisement();
	const auto with_main_ending_at = [&](size_t end) {
		// Its packet: length, id, space, "refs/heads/l", the rest of the name, line feed.
		std::string ref = "refs/heads/l";
		// The new packet has 58 fixed bytes. To move main's end by 536, for example, the name
		// needs 478 more characters. The subtraction is unsigned, so the end must lie at least 58
		// bytes beyond the present one.
		const size_t padding = end - main_end(plain_end) - (4 + 40 + 1 + ref.size() + 1);
		// In folders, as the loose ref is a file whose name has a bound.
		for (size_t i = 1; i <= padding; ++i)
			ref += i % 100 == 0 && i < padding ? '/' : 'x';
		git.git({"update-ref", ref, head});
		std::string advertisement = git.advertisement();
		// The padding is computed from plain_end, so the branch has to go before the next call.
		git.git({"update-ref", "-d", ref});
		return advertisement;
	};
	// 65429 is the smallest end asked for below; the margin of 100 leaves room for the extra
	// packet's fixed bytes.
	ASSERT_LT(main_end(plain_end) + 100, 65429u);

	TestCertificates certificates;
	setenv("CURL_CA_BUNDLE", certificates.ca_bundle().c_str(), 1);
	const TlsFiles trusted = certificates.trusted();
	// The answer function refers to this string, so changing it changes what both servers send. It
	// is declared before them and therefore outlives them.
	std::string served;
	const auto answer = [&](const std::string &) {
		Reply pieces = reply(200, served);
		pieces.piece = 40000;
		return pieces;
	};
	TestServer plain(answer), secure(answer, &trusted);

	struct Case {
		size_t main_end;
		bool found; // else the body is too large, and HEAD's symref stands in for main
	};
	// With main ending at cap + 1, only its line feed falls outside the limit, and that is enough
	// to leave the packet incomplete.
	for (const Case &c : {Case{65429, true}, Case{cap, true}, Case{cap + 1, false}}) {
		served = with_main_ending_at(c.main_end);
		ASSERT_EQ(main_end(served), c.main_end);
		// Two pieces end at 80000, so a body of more than 95536 bytes keeps the second one full as
		// it crosses the cap.
		ASSERT_GT(served.size(), cap + 30000);
		for (const TestServer *server : {&plain, &secure}) {
			SCOPED_TRACE(std::to_string(c.main_end) + (server == &secure ? ", TLS" : ", plain"));
			MainHeadReader reader;
			std::string body, error;
			// The callback returns true as soon as the reader has its answer. Stopping there must
			// count as success, although the complete body is larger than the cap.
			const bool fetched = http_get(
				server->url("/refs"), body, error, cap, nullptr, [&](const std::string &received) {
					return reader.read(received) != MainHeadReader::State::reading;
				});
			EXPECT_EQ(fetched, c.found) << error;
			EXPECT_LE(body.size(), cap);
			// Whatever was kept must be an unchanged beginning of what was served.
			EXPECT_EQ(body, served.substr(0, body.size()));
			if (c.found) {
				// Finishing on a cut body must not undo a head already found.
				EXPECT_EQ(reader.finish(body), MainHeadReader::State::found);
				EXPECT_EQ(reader.head(), head);
			} else {
				EXPECT_EQ(error, "слишком большой ответ");
				EXPECT_EQ(body.size(), cap);
				EXPECT_EQ(reader.state(), MainHeadReader::State::reading);
				// finish() is not called here: the body is incomplete, so HEAD's symref may still
				// answer for main.
				EXPECT_EQ(reader.head_by_symref(), head);
			}
		}
	}
}

} // namespace
