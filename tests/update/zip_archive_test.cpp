// The whole-archive check on what `git archive` writes and on what a cut or hostile
// answer leaves, in memory (a download) and read in pieces (the cached file).

#include "git_server.hpp"
#include "many_files_commit.hpp"
#include "update/commit_id.hpp"
#include "update/zip_archive.hpp"
#include "zip_bytes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

void put16(std::string &bytes, size_t at, uint16_t value)
{
	bytes[at] = static_cast<char>(value & 0xff);
	bytes[at + 1] = static_cast<char>(value >> 8);
}

// The verdict of both forms, which must agree, and the largest piece the reading form asked for.
struct Verdict {
	bool whole = false;
	size_t largest_read = 0;
};

Verdict judge(const std::string &bytes)
{
	Verdict verdict;
	const ZipRead read = [&](uint64_t offset, char *out, size_t count) {
		verdict.largest_read = std::max(verdict.largest_read, count);
		if (offset > bytes.size() || count > bytes.size() - offset)
			return false;
		std::memcpy(out, bytes.data() + offset, count);
		return true;
	};
	verdict.whole = is_whole_zip(bytes);
	EXPECT_EQ(is_whole_zip(read, bytes.size()), verdict.whole);
	return verdict;
}

// Offsets in a stored_zip of members without comment.
size_t end_record_of(const std::string &archive)
{
	return archive.size() - 22;
}

TEST(ZipArchive, OnlyAnArchiveWhoseDirectoryIsThereIsWhole)
{
	const std::string two = stored_zip({{"a.json", "{}"}, {"b.bin", noise(300)}});
	const size_t record = end_record_of(two);
	const size_t directory = record - 2 * 46 - 6 - 5;
	const std::string empty_record = std::string("PK\5\6", 4) + std::string(18, '\0');

	auto with = [&](auto change) {
		std::string bytes = two;
		change(bytes);
		return bytes;
	};
	// A directory moved away from the record by four bytes of junk, its offset still right.
	std::string gap = two.substr(0, record) + "junk" + two.substr(record);
	const std::string inner = stored_zip(noise(500), "", "inner.bin");
	const std::string outer = stored_zip({{"a.json", "{}"}, {"pack.zip", inner}, {"z.json", "[]"}});
	const size_t inner_end = outer.find(inner) + inner.size();

	const std::pair<const char *, std::string> refused[] = {
		{"PK and an empty end record (24 bytes)", "PK" + empty_record},
		{"PK, junk and an empty end record", "PK" + noise(1000) + empty_record},
		{"a local header and an empty directory",
		 stored_zip(std::vector<std::pair<std::string, std::string>>{})},
		{"one entry fewer than the record says", with([&](std::string &b) {
			 put16(b, record + 8, 3);
			 put16(b, record + 10, 3);
		 })},
		{"one entry more than the record says", with([&](std::string &b) {
			 put16(b, record + 8, 1);
			 put16(b, record + 10, 1);
		 })},
		{"the two entry counts differ", with([&](std::string &b) { put16(b, record + 8, 1); })},
		{"a directory that ends before the record", gap},
		{"no directory signature", with([&](std::string &b) { b[directory + 2] = 'X'; })},
		{"a first entry whose local header is not at 0", with([&](std::string &b) { b[directory + 42] = 1; })},
		{"no local header at the start", with([&](std::string &b) { b[3] = 5; })},
		{"a byte after the end record", two + "x"},
		{"the last byte missing", two.substr(0, two.size() - 1)},
		{"cut right after a stored inner zip", outer.substr(0, inner_end)},
	};
	for (const auto &[what, bytes] : refused) {
		SCOPED_TRACE(what);
		EXPECT_FALSE(judge(bytes).whole);
	}

	const std::pair<const char *, std::string> accepted[] = {
		{"two stored members", two},
		{"the inner zip on its own", inner},
		{"the outer archive whole", outer},
		{"a comment that holds an end record's signature", stored_zip("x", std::string("PK\5\6", 4) + "tail")},
	};
	for (const auto &[what, bytes] : accepted) {
		SCOPED_TRACE(what);
		EXPECT_TRUE(judge(bytes).whole);
	}
}

// git stores a member that does not compress verbatim, so an emote pack that is itself a
// zip leaves a whole-looking end record wherever a close-delimited answer is cut after it.
TEST(ZipArchive, GitsArchiveIsWholeAndNamesItsCommit)
{
	GitServer server;
	const std::string inner = stored_zip(noise(40000), "", "pack.bin");
	const std::string head =
		server.commit({{"emotes.json", "{\"Kappa\": 1}"}, {"pack.zip", inner}, {"z/icons.json", "{}"}});
	const std::string archive = server.archive();
	const size_t inner_at = archive.find(inner);
	ASSERT_NE(inner_at, std::string::npos) << "git compressed the inner zip";

	std::string_view comment;
	EXPECT_TRUE(is_whole_zip(archive, &comment));
	EXPECT_EQ(comment, head);
	EXPECT_TRUE(is_commit_id(comment));
	EXPECT_TRUE(judge(archive).whole);
	EXPECT_FALSE(judge(archive.substr(0, inner_at + inner.size())).whole);

	// The tree alone has no commit, and git writes no comment.
	const std::string tree_archive = server.git({"archive", "--format=zip", "main^{tree}"});
	EXPECT_TRUE(is_whole_zip(tree_archive, &comment));
	EXPECT_EQ(comment, "");
	const char *not_ids[] = {
		"", "0123456789abcdef0123456789abcdef0123456", "0123456789ABCDEF0123456789abcdef01234567",
		"0123456789abcdef0123456789abcdef012345678", "0123456789abcdef0123456789abcdef0123456g"};
	for (const char *text : not_ids)
		EXPECT_FALSE(is_commit_id(text)) << text;
}

// Over 65,535 entries git writes the zip64 end record and locator in front of the end
// record, whose counts it clamps; the directory is then far larger than the end's span,
// and the reading form still asks for no piece larger than that span.
TEST(ZipArchive, GitsZip64ArchiveIsWhole)
{
	GitServer server;
	const std::string head = commit_many_files(server, 70000);
	const std::string archive = server.archive();
	ASSERT_NE(archive.find(std::string("PK\6\6", 4), archive.size() - 200), std::string::npos)
		<< "git wrote no zip64 end record";

	const Verdict whole = judge(archive);
	EXPECT_TRUE(whole.whole);
	EXPECT_LE(whole.largest_read, size_t(22 + 65535));
	std::string_view comment;
	EXPECT_TRUE(is_whole_zip(archive, &comment));
	EXPECT_EQ(comment, head);

	const size_t record = archive.size() - 22 - 40;
	const size_t zip64 = record - 20 - 56;
	auto with = [&](size_t at, char value) {
		std::string bytes = archive;
		bytes[at] = value;
		return bytes;
	};
	const std::pair<const char *, std::string> refused[] = {
		{"cut by a byte", archive.substr(0, archive.size() - 1)},
		{"cut in the middle", archive.substr(0, archive.size() / 2)},
		{"one entry fewer in the zip64 record", with(zip64 + 32, static_cast<char>(archive[zip64 + 32] - 1))},
		{"a zip64 record that is not one", with(zip64 + 3, 7)},
		{"a locator that points elsewhere", with(record - 20 + 8, static_cast<char>(archive[record - 12] + 1))},
	};
	for (const auto &[what, bytes] : refused) {
		SCOPED_TRACE(what);
		EXPECT_FALSE(judge(bytes).whole);
	}
}

} // namespace
