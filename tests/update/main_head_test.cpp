// Finding the head of main in git's reference advertisement.

#include "git_server.hpp"
#include "update/main_head.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

namespace {

const std::string id = "558db26ef1ffabb95780582a18ae975a6064edd5";
const std::string other_id = "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c";
const std::string capabilities = "multi_ack thin-pack side-band side-band-64k ofs-delta shallow no-progress "
				 "include-tag multi_ack_detailed no-done symref=HEAD:refs/heads/main "
				 "object-format=sha1 agent=git/2.39.5";

// One pkt-line: four hexadecimal length digits, then the payload.
std::string pkt(const std::string &payload)
{
	char length[5];
	snprintf(length, sizeof length, "%04zx", payload.size() + 4);
	return length + payload;
}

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
	std::string near_cap = service + pkt(other_id + " HEAD\0"s + capabilities + "\n");
	for (int branch = 0; near_cap.size() < 65536 - 100; ++branch)
		near_cap += pkt(other_id + " refs/heads/feature-" + std::to_string(branch) + "\n");
	near_cap += pkt(id + " refs/heads/main\n") + "0000";

	struct Case {
		const char *name;
		std::string advertisement;
		std::string head;
	};
	const Case cases[] = {
		{"empty input", "", ""},
		{"occurrence before position 40 only", "abcdef refs/heads/main\n", ""},
		{"occurrence before position 40 skipped", "0123 refs/heads/main\n" + pkt(id + " refs/heads/main\n"),
		 id},
		{"name ends the data", id + " refs/heads/main", id},
		{"CR LF after the name", service + pkt(id + " refs/heads/main\r\n") + "0000", ""},
		{"CR as the last byte", id + " refs/heads/main\r", ""},
		{"main-old, main/next and mainline before main",
		 service + pkt(other_id + " refs/heads/main-old\0"s + capabilities + "\n") +
			 pkt(other_id + " refs/heads/main/next\n") + pkt(other_id + " refs/heads/mainline\n") +
			 pkt(id + " refs/heads/main\n") + "0000",
		 id},
		{"uppercase id skipped", pkt(upper(other_id) + " refs/heads/main\n") + pkt(id + " refs/heads/main\n"),
		 id},
		{"uppercase id only", service + pkt(upper(id) + " refs/heads/main\n") + "0000", ""},
		{"default branch only as a capability",
		 service + pkt(id + " HEAD\0"s + capabilities + "\n") + pkt(id + " refs/tags/v1\n") + "0000", ""},
		{"64-digit id: its last 40 digits", service + pkt(id64 + " refs/heads/main\n") + "0000",
		 id64.substr(24)},
		{"first of two acceptable lines", pkt(id + " refs/heads/main\n") + pkt(other_id + " refs/heads/main\n"),
		 id},
		{"body near 64 KiB, main last", near_cap, id},
	};
	for (const Case &c : cases)
		EXPECT_EQ(parse_main_head(c.advertisement), c.head) << c.name;
}

// What git http-backend answers for real repositories.
TEST(MainHead, GitAdvertisements)
{
	GitServer server;
	server.commit({{"emotes.json", "{}"}});
	const std::string first = server.head();
	server.git({"branch", "main-old"});
	server.git({"branch", "mainline"});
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

	server.git({"branch", "--move", "main", "trunk"});
	const std::string without_main = server.advertisement();
	ASSERT_NE(without_main.find(" refs/heads/trunk"), std::string::npos);
	EXPECT_EQ(parse_main_head(without_main), "");
}

} // namespace
