// The module's file operations, linked into the test; no libobs started, so
// libobs reports no configuration path.

#include "files/module_files.hpp"
#include "fifo_unblocker.hpp"
#include "temp_folder.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

TEST(ModuleFiles, EmptyPathsFail)
{
	std::string out = "kept";
	EXPECT_FALSE(read_file("", out));
	EXPECT_EQ(out, "kept");
	EXPECT_FALSE(write_file("", "x"));
}

TEST(ModuleFiles, RoundTrips)
{
	struct Case {
		const char *relative;
		std::string bytes;
	};
	const std::string with_nul("PK\0\x01\xff\0end", 9);
	const Case cases[] = {
		{"plain.bin", "abc"},
		{"nul.bin", with_nul},
		{"empty.bin", ""},
		{"новая папка/ещё одна/данные.zip", with_nul},
		{"not/yet/there/data.head", "0123456789abcdef0123456789abcdef01234567"},
	};
	TempFolder folder;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.relative);
		const std::string path = folder.file(c.relative);
		ASSERT_TRUE(write_file(path, c.bytes));
		std::string out = "previous";
		ASSERT_TRUE(read_file(path, out));
		EXPECT_EQ(out, c.bytes);
		EXPECT_EQ(out.size(), c.bytes.size());
	}
}

TEST(ModuleFiles, ShorterSecondWriteLeavesExactlyTheNewBytes)
{
	TempFolder folder;
	const std::string path = folder.file("settings.json");
	ASSERT_TRUE(write_file(path, std::string(1000, 'x')));
	ASSERT_TRUE(write_file(path, "short"));
	EXPECT_EQ(read_whole_file(path), "short");
	// No temporary file is left beside it.
	EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST(ModuleFiles, ReadOfMissingFileFailsAndKeepsOutput)
{
	TempFolder folder;
	std::string out = "kept";
	EXPECT_FALSE(read_file(folder.file("missing"), out));
	EXPECT_EQ(out, "kept");
}

// A folder or a device where a file is expected reads as no file; nothing is thrown
// out of the read, and a size limit refuses larger files without reading them.
TEST(ModuleFiles, ReadOfAnythingButAFileWithinTheLimitFails)
{
	TempFolder folder;
	fs::create_directories(fs::u8path(folder.file("data.zip")) / "inside");
	write_whole_file(folder.path() / "five", "12345");
	const std::pair<std::string, uint64_t> failing[] = {{folder.file("data.zip"), UINT64_MAX},
							    {"/dev/null", UINT64_MAX},
							    {folder.file("five"), 4}};
	for (const auto &[path, limit] : failing) {
		SCOPED_TRACE(path);
		std::string out = "kept";
		EXPECT_FALSE(read_file(path, out, limit));
		EXPECT_EQ(out, "kept");
	}
	std::string out;
	EXPECT_TRUE(read_file(folder.file("five"), out, 5));
	EXPECT_EQ(out, "12345");
}

TEST(ModuleFiles, RemoveTakesFilesOnlyAndMissingCountsAsRemoved)
{
	TempFolder folder;
	write_whole_file(folder.path() / "data.head", "x");
	fs::create_directories(folder.path() / "folder");
	EXPECT_TRUE(remove_file(folder.file("data.head")));
	EXPECT_FALSE(fs::exists(folder.path() / "data.head"));
	EXPECT_TRUE(remove_file(folder.file("data.head")));
	EXPECT_FALSE(remove_file(folder.file("folder")));
	EXPECT_TRUE(fs::is_directory(folder.path() / "folder"));
	EXPECT_FALSE(remove_file(""));
}

TEST(ModuleFiles, FailedWriteKeepsThePreviousFile)
{
	TempFolder folder;
	const std::string path = folder.file("cache/data.zip");
	ASSERT_TRUE(write_file(path, "PK old archive"));

	// A file size limit stands in for a full disk: it stops the write half-way,
	// whatever rights the test runs with.
	rlimit previous{};
	ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
	const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
	rlimit small = previous;
	small.rlim_cur = 4096;
	ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
	const bool written = write_file(path, "PK" + std::string(100000, 'n'));
	setrlimit(RLIMIT_FSIZE, &previous);
	std::signal(SIGXFSZ, previous_handler);

	EXPECT_FALSE(written);
	EXPECT_EQ(read_whole_file(fs::u8path(path)), "PK old archive");
	EXPECT_EQ(std::distance(fs::directory_iterator(fs::u8path(folder.file("cache"))), fs::directory_iterator()), 1)
		<< "the half-written temporary file is removed";
}

TEST(ModuleFiles, WriteOverAFolderFails)
{
	TempFolder folder;
	const std::string blocked = folder.file("blocked");
	fs::create_directories(fs::u8path(blocked) / "inside");
	EXPECT_FALSE(write_file(blocked, "PK new"));
	EXPECT_TRUE(fs::is_directory(fs::u8path(blocked) / "inside"));
}

TEST(ModuleFiles, WriteThroughAFileInPlaceOfAFolderFails)
{
	TempFolder folder;
	write_whole_file(folder.path() / "file", "x");
	EXPECT_FALSE(write_file(folder.file("file/below.txt"), "y"));
	EXPECT_EQ(read_whole_file(folder.path() / "file"), "x");
}

// Whatever sits at the temporary name beside the target, the write makes a new file of its
// own there: a FIFO does not block it, a link is not written through. A folder there
// stays, and the write fails.
TEST(ModuleFiles, WriteReplacesWhateverHasTheTemporaryName)
{
	const std::string bytes = "PK" + std::string(200000, 'z');
	const char *cases[] = {"fifo", "link to a file", "link to nothing", "link to a folder", "leftover file"};
	for (const char *what : cases) {
		SCOPED_TRACE(what);
		TempFolder folder;
		TempFolder elsewhere;
		const fs::path victim = elsewhere.path() / "victim";
		write_whole_file(victim, "precious");
		const std::string path = folder.file("data.zip");
		const fs::path temporary = folder.path() / "data.zip.tmp";
		std::unique_ptr<FifoUnblocker> fifo;
		const std::string kind = what;
		if (kind == "fifo")
			fifo = std::make_unique<FifoUnblocker>(temporary);
		else if (kind == "link to a file")
			fs::create_symlink(victim, temporary);
		else if (kind == "link to nothing")
			fs::create_symlink(elsewhere.path() / "nothing", temporary);
		else if (kind == "link to a folder")
			fs::create_directory_symlink(elsewhere.path(), temporary);
		else
			write_whole_file(temporary, std::string(300000, 'o'));

		EXPECT_TRUE(write_file(path, bytes));
		// Never opened unless it is a file: a FIFO renamed into its place would block the test.
		ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(fs::u8path(path))));
		EXPECT_EQ(read_whole_file(fs::u8path(path)), bytes);
		EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
		EXPECT_EQ(read_whole_file(victim), "precious");
		EXPECT_FALSE(fs::exists(elsewhere.path() / "nothing"));
		EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere.path()), fs::directory_iterator()), 1);
		if (fifo) {
			EXPECT_FALSE(fifo->was_needed()) << "the write waited on the FIFO";
		}
	}

	TempFolder folder;
	fs::create_directories(folder.path() / "data.head.tmp" / "inside");
	EXPECT_FALSE(write_file(folder.file("data.head"), "x"));
	EXPECT_TRUE(fs::is_directory(folder.path() / "data.head.tmp" / "inside"));
	EXPECT_FALSE(fs::exists(folder.path() / "data.head"));
}

TEST(ModuleFiles, SizeLimitOfIsRegularFileAsksOnlyTheFileSystem)
{
	TempFolder folder;
	const fs::path large = folder.path() / "large";
	write_whole_file(large, "");
	fs::resize_file(large, uint64_t(1) << 30);
	EXPECT_TRUE(is_regular_file(large.u8string()));
	EXPECT_FALSE(is_regular_file(large.u8string(), 65536));
	write_whole_file(folder.path() / "small", std::string(65536, 'x'));
	EXPECT_TRUE(is_regular_file(folder.file("small"), 65536));
	EXPECT_FALSE(is_regular_file(folder.file("small"), 65535));
	EXPECT_FALSE(is_regular_file("/dev/null", 65536));
}

} // namespace
