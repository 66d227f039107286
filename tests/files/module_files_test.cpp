// The module's file operations, linked into the test; no libobs started, so
// libobs reports no configuration path.

#include "files/module_files.hpp"
#include "fifo_unblocker.hpp"
#include "temp_folder.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

#include <csignal>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// What earlier writes may have left beside the target: the module's own files go once they
// are old (a young one may be another OBS's write under way); a FIFO or a link at such a
// name goes at once, never opened or followed; a folder and other names stay. The write
// makes a file of its own whatever is there, and leaves no temporary file of its own.
TEST(ModuleFiles, WriteRemovesOnlyOldLeftovers)
{
	struct Leftover {
		const char *name;
		const char *what;
		bool old;
		bool stays;
	};
	const Leftover cases[] = {
		{"data.zip.tmp", "file", true, false}, // an earlier version's name
		{"data.zip.0123456789abcdef.tmp", "file", true, false},
		{"data.zip.fedcba9876543210.tmp", "file", false, true}, // another writer's, under way
		{"data.zip.tmp", "fifo", false, false},
		{"data.zip.00000000000000aa.tmp", "link to a file", false, false},
		{"data.zip.00000000000000bb.tmp", "link to nothing", false, false},
		{"data.zip.00000000000000cc.tmp", "link to a folder", false, false},
		{"data.zip.00000000000000dd.tmp", "folder", true, true},
		{"data.head.0123456789abcdef.tmp", "file", true, true}, // another file's
		{"data.zip.notes.tmp", "file", true, true},
		{"data.zip.0123456789ABCDEF.tmp", "file", true, true},
	};
	const std::string bytes = "PK" + std::string(200000, 'z');
	for (const Leftover &c : cases) {
		SCOPED_TRACE(std::string(c.what) + " at " + c.name);
		TempFolder folder;
		TempFolder elsewhere;
		const fs::path victim = elsewhere.path() / "victim";
		write_whole_file(victim, "precious");
		const fs::path leftover = folder.path() / c.name;
		const std::string kind = c.what;
		std::unique_ptr<FifoUnblocker> fifo;
		if (kind == "fifo")
			fifo = std::make_unique<FifoUnblocker>(leftover);
		else if (kind == "link to a file")
			fs::create_symlink(victim, leftover);
		else if (kind == "link to nothing")
			fs::create_symlink(elsewhere.path() / "nothing", leftover);
		else if (kind == "link to a folder")
			fs::create_directory_symlink(elsewhere.path(), leftover);
		else if (kind == "folder")
			fs::create_directories(leftover / "inside");
		else
			write_whole_file(leftover, std::string(300000, 'o'));
		if (c.old)
			fs::last_write_time(leftover, fs::file_time_type::clock::now() - std::chrono::hours(2));

		const std::string path = folder.file("data.zip");
		EXPECT_TRUE(write_file(path, bytes));
		// Never opened unless it is a file: a FIFO renamed into its place would block the test.
		ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(fs::u8path(path))));
		EXPECT_EQ(read_whole_file(fs::u8path(path)), bytes);
		EXPECT_EQ(fs::exists(fs::symlink_status(leftover)), c.stays);
		EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()),
			  c.stays ? 2 : 1);
		EXPECT_EQ(read_whole_file(victim), "precious");
		EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere.path()), fs::directory_iterator()), 1);
		if (fifo) {
			EXPECT_FALSE(fifo->was_needed()) << "the write waited on the FIFO";
		}
	}
}

// Two OBS instances writing the same folder: each write renames only its own file, so
// every write succeeds and a reader only ever finds one whole version or the other.
TEST(ModuleFiles, TwoWritersAtOnceRenameOnlyTheirOwnFiles)
{
	TempFolder folder;
	const std::string path = folder.file("data.zip");
	const std::string versions[2] = {"PK" + std::string(3 << 20, 'a'), "PK" + std::string(3 << 20, 'b')};
	ASSERT_TRUE(write_file(path, versions[0]));
	// Asked between the pieces: the two writes interleave.
	const StopRequested interleave = [] {
		std::this_thread::yield();
		return false;
	};
	std::atomic<int> failed{0};
	std::atomic<int> torn{0};
	std::atomic<bool> writing{true};
	std::thread reader([&] {
		while (writing) {
			std::string seen;
			if (read_file(path, seen) && seen != versions[0] && seen != versions[1])
				++torn;
		}
	});
	std::vector<std::thread> writers;
	for (const std::string &version : versions)
		writers.emplace_back([&] {
			for (int round = 0; round < 20; ++round)
				if (!write_file(path, version, interleave))
					++failed;
		});
	for (std::thread &writer : writers)
		writer.join();
	writing = false;
	reader.join();

	EXPECT_EQ(failed, 0);
	EXPECT_EQ(torn, 0);
	EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

// This program's fdatasync and fsync stand in front of the C library's: each call is noted
// with the name and size of what it flushes, then made.
struct Flush {
	std::string path;
	uint64_t size;
};
std::mutex flushes_mutex;
std::vector<Flush> flushes;

void note_flush(int descriptor)
{
	char name[PATH_MAX] = {};
	const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
	struct stat status {};
	const bool known = readlink(link.c_str(), name, sizeof name - 1) > 0 && fstat(descriptor, &status) == 0;
	const std::lock_guard<std::mutex> lock(flushes_mutex);
	flushes.push_back({known ? name : "?", known ? static_cast<uint64_t>(status.st_size) : 0});
}

} // namespace

extern "C" int fdatasync(int descriptor)
{
	note_flush(descriptor);
	return static_cast<int>(syscall(SYS_fdatasync, descriptor));
}

extern "C" int fsync(int descriptor)
{
	note_flush(descriptor);
	return static_cast<int>(syscall(SYS_fsync, descriptor));
}

namespace {

// The new file is on the disk whole before its name replaces the old one, and the folder
// holding the rename after it.
TEST(ModuleFiles, WriteFlushesTheFileBeforeItsRenameAndTheFolderAfter)
{
	TempFolder folder;
	const fs::path real_folder = fs::canonical(folder.path());
	const std::string path = folder.file("data.zip");
	const std::string bytes = "PK" + std::string(100000, 'f');
	ASSERT_TRUE(write_file(path, "PK old"));
	{
		const std::lock_guard<std::mutex> lock(flushes_mutex);
		flushes.clear();
	}
	ASSERT_TRUE(write_file(path, bytes));

	const std::lock_guard<std::mutex> lock(flushes_mutex);
	ASSERT_EQ(flushes.size(), 2u);
	const fs::path flushed = flushes[0].path;
	EXPECT_EQ(flushed.parent_path(), real_folder);
	EXPECT_EQ(flushed.filename().u8string().rfind("data.zip.", 0), 0u) << flushed;
	EXPECT_EQ(flushed.extension(), ".tmp");
	EXPECT_EQ(flushes[0].size, bytes.size());
	EXPECT_FALSE(fs::exists(flushed)) << "renamed since";
	EXPECT_EQ(fs::path(flushes[1].path), real_folder);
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
