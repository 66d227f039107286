// A downloaded archive made ready on the update worker: what it leaves on disk, the texts
// it composes, an exit in the middle of its write, and the texts crossing from the worker
// to the interface thread and on to their release. Also built under ThreadSanitizer
// (tests/http/sanitize), without Qt: the threads here are the module's.

#include "core/background_release.hpp"
#include "docks/panel_texts.hpp"
#include "temp_folder.hpp"
#include "update/download_preparation.hpp"
#include "update/http_client.hpp"
#include "zip_bytes.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string page = "/* page */";
const std::string old_head(40, 'a');
const std::string new_head(40, 'b');

// A plain encoder of the standard alphabet, independent of the module's.
std::string base64(const std::string &bytes)
{
	static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
	std::string out;
	for (size_t i = 0; i < bytes.size(); i += 3) {
		const size_t count = std::min<size_t>(3, bytes.size() - i);
		uint32_t group = 0;
		for (size_t k = 0; k < 3; ++k)
			group = group << 8 | (k < count ? static_cast<unsigned char>(bytes[i + k]) : 0);
		for (size_t k = 0; k < 4; ++k)
			out += k <= count ? alphabet[(group >> (18 - 6 * k)) & 63] : '=';
	}
	return out;
}

std::string data_call(const std::string &archive)
{
	return "window.__vexaSetData&&window.__vexaSetData('" + base64(archive) + "');";
}

std::string startup_script(const std::string &twitch, const std::string &archive)
{
	return "window.__vexaConfig={twitchChannel:\"" + twitch + "\"};\n" + page + "\n;" + data_call(archive);
}

class DownloadPreparation : public testing::Test {
protected:
	// The cache as an earlier run left it: `archive` loaded and on disk with its head.
	DownloadContext cached(const std::string &archive)
	{
		write_whole_file(folder.path() / "data.zip", archive);
		write_whole_file(folder.path() / "data.head", old_head);
		return DownloadContext{std::make_shared<const std::string>(data_call(archive)),
				       false,
				       folder.file("data.zip"),
				       folder.file("data.head"),
				       "vexa_streamer",
				       page};
	}

	bool exists(const char *name) const { return fs::exists(fs::symlink_status(folder.path() / name)); }
	// The temporary files of the writes, under names of their own ("data.zip.<hex>.tmp").
	std::vector<fs::path> temporaries() const
	{
		std::vector<fs::path> found;
		for (const fs::directory_entry &entry : fs::directory_iterator(folder.path()))
			if (entry.path().extension() == ".tmp")
				found.push_back(entry.path());
		return found;
	}
	std::string file(const char *name) const { return read_whole_file(folder.path() / name); }

	TempFolder folder;
};

TEST_F(DownloadPreparation, NewDatabaseIsStoredAndItsTextsComposed)
{
	const std::string old_archive = noise(5000, 1);
	const std::string archive = noise(70001, 2);
	const DownloadContext context = cached(old_archive);
	PreparedDownload out;
	ASSERT_TRUE(prepare_download(archive, new_head, context, nullptr, out));

	EXPECT_FALSE(out.same);
	EXPECT_FALSE(out.unsaved);
	EXPECT_TRUE(out.unsaved_paths.empty());
	EXPECT_EQ(out.size, archive.size());
	EXPECT_EQ(file("data.zip"), archive);
	EXPECT_EQ(file("data.head"), new_head);
	EXPECT_TRUE(temporaries().empty());
	ASSERT_TRUE(out.data_call && out.startup_script);
	EXPECT_TRUE(*out.data_call == data_call(archive));
	EXPECT_TRUE(*out.startup_script == startup_script("vexa_streamer", archive));
	EXPECT_EQ(base64_of(*out.data_call), base64(archive));
	EXPECT_EQ(out.twitch, "vexa_streamer");
	// The loaded database is left as it was: the interface thread still uses it.
	EXPECT_TRUE(*context.loaded == data_call(old_archive));
}

// The same archive again: only the head file follows, unless the loaded archive never
// reached the disk (then no head may vouch for what is there); no texts are composed.
TEST_F(DownloadPreparation, SameDatabaseTouchesOnlyTheHead)
{
	const std::string archive = noise(4096, 3);
	DownloadContext context = cached(archive);
	const fs::file_time_type written = fs::last_write_time(folder.path() / "data.zip");
	PreparedDownload out;
	ASSERT_TRUE(prepare_download(archive, new_head, context, nullptr, out));
	EXPECT_TRUE(out.same);
	EXPECT_FALSE(out.data_call || out.startup_script);
	EXPECT_FALSE(out.unsaved || out.head_unsaved);
	EXPECT_EQ(file("data.head"), new_head);
	EXPECT_EQ(fs::last_write_time(folder.path() / "data.zip"), written);
}

// The loaded database never reached the disk (an earlier write failed): the same archive
// downloaded again is stored now, with its head.
TEST_F(DownloadPreparation, SameDatabaseNotOnDiskIsStoredNow)
{
	const std::string archive = noise(4096, 3);
	DownloadContext context = cached(archive);
	write_whole_file(folder.path() / "data.zip", noise(1000, 9));
	fs::remove(folder.path() / "data.head");
	context.loaded_unsaved = true;
	PreparedDownload out;
	ASSERT_TRUE(prepare_download(archive, new_head, context, nullptr, out));
	EXPECT_TRUE(out.same);
	EXPECT_FALSE(out.unsaved || out.head_unsaved);
	EXPECT_EQ(file("data.zip"), archive);
	EXPECT_EQ(file("data.head"), new_head);
}

// What an earlier store left out is written from the loaded database's base64 text, with
// no download: the archive and its head, or the head alone; where the folder still refuses
// it, the result says so again.
TEST_F(DownloadPreparation, StoreAgainWritesWhatAnEarlierStoreLeftOut)
{
	const std::string archive = noise(70001, 6);
	struct Case {
		const char *name;
		bool archive_unsaved, head_unsaved;
		// Made in the folder before: a folder where data.head goes keeps it from being written.
		bool head_in_the_way;
		bool stored, archive_on_disk, head_on_disk;
	};
	const Case cases[] = {
		{"nothing left out", false, false, false, false, false, false},
		{"the archive and its head", true, false, false, true, true, true},
		{"the head alone", false, true, false, true, false, true},
		{"the head, still refused", false, true, true, true, false, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		DownloadContext context = cached(archive);
		write_whole_file(folder.path() / "data.zip", noise(1000, 9));
		fs::remove(folder.path() / "data.head");
		if (c.head_in_the_way)
			fs::create_directories(folder.path() / "data.head" / "inside");
		context.loaded_unsaved = c.archive_unsaved;
		context.loaded_head_unsaved = c.head_unsaved;
		context.loaded_head = new_head;
		StoredAgain out;
		EXPECT_EQ(store_again(context, nullptr, out), c.stored);
		EXPECT_EQ(out.unsaved, false);
		EXPECT_EQ(out.head_unsaved, c.head_in_the_way);
		EXPECT_EQ(file("data.zip") == archive, c.archive_on_disk);
		EXPECT_EQ(fs::is_regular_file(folder.path() / "data.head") && file("data.head") == new_head,
			  c.head_on_disk);
		fs::remove_all(folder.path() / "data.head");
	}
}

// OBS exits while the archive is encoded, before anything is written: the cached pair stays
// whole, so the next start finds its head current and downloads nothing.
TEST_F(DownloadPreparation, ExitDuringTheEncodingKeepsTheCachedPair)
{
	const std::string old_archive = noise(3000, 4);
	const DownloadContext context = cached(old_archive);
	// The exit comes once the preparation has begun: every later question hears of it.
	int asked = 0;
	const StopRequested stop = [&asked] {
		return ++asked > 1;
	};
	PreparedDownload out;
	EXPECT_FALSE(prepare_download(noise(2 * 1024 * 1024, 5), new_head, context, stop, out));
	EXPECT_EQ(file("data.zip"), old_archive);
	EXPECT_EQ(file("data.head"), old_head);
	EXPECT_TRUE(temporaries().empty());
}

// OBS exits while the archive is being written: the write ends at its next piece, its
// temporary file goes, and what the next start finds is the old archive, whole, and no
// head, so that its first check downloads again.
TEST_F(DownloadPreparation, ExitDuringTheWriteLeavesTheOldArchiveWithoutAHead)
{
	const std::string old_archive = noise(3000, 4);
	const std::string archive = noise(5 * 1024 * 1024 + 7, 5);
	const DownloadContext context = cached(old_archive);

	// The worker asks before the encoding, before the old head goes and before each piece;
	// once a piece is in the file, the exit comes from this thread, as OBS's exit event
	// closes every request.
	std::promise<void> writing;
	std::promise<void> exited;
	std::atomic<int> asked{0};
	const StopRequested stop = [&] {
		if (++asked == 4) {
			writing.set_value();
			exited.get_future().wait();
		}
		return requests_closed();
	};
	std::future<bool> prepared = std::async(std::launch::async, [&] {
		PreparedDownload out;
		return prepare_download(archive, new_head, context, stop, out);
	});
	writing.get_future().wait();
	const std::vector<fs::path> writes = temporaries();
	ASSERT_EQ(writes.size(), 1u);
	const uintmax_t written = fs::file_size(writes[0]);
	EXPECT_TRUE(written > 0 && written < archive.size()) << written;
	close_all_requests();
	exited.set_value();

	EXPECT_FALSE(prepared.get());
	EXPECT_EQ(file("data.zip"), old_archive);
	EXPECT_TRUE(temporaries().empty());
	EXPECT_FALSE(exists("data.head"));
}

// The worker compares with and composes beside the loaded database while the interface
// thread composes from it too (a dialog change); the interface thread then takes the new
// texts over, hands them on and lets the old ones go on another thread while a reader
// still holds the old database.
TEST_F(DownloadPreparation, TextsCrossFromTheWorkerAndAreReleasedElsewhere)
{
	const std::string old_archive = noise(300000, 6);
	const std::string archive = noise(400000, 7);
	const DownloadContext context = cached(old_archive);
	SharedText loaded = context.loaded;

	PreparedDownload out;
	std::thread worker([&] { ASSERT_TRUE(prepare_download(archive, new_head, context, nullptr, out)); });
	const std::string composed = compose_startup_script("other", page, *loaded);
	worker.join();
	EXPECT_EQ(composed, startup_script("other", old_archive));

	std::string reader_saw;
	SharedText held_by_reader = loaded;
	std::thread reader(
		[&reader_saw, held = std::move(held_by_reader)] { reader_saw = std::string(base64_of(*held)); });
	BackgroundRelease releaser;
	SharedText replaced = std::exchange(loaded, out.data_call);
	const std::string handed_over = *out.startup_script;
	releaser.release({std::move(replaced), std::move(out.startup_script)});
	releaser.release({std::move(out.data_call)});
	reader.join();
	releaser.wait();

	EXPECT_EQ(reader_saw, base64(old_archive));
	EXPECT_TRUE(handed_over == startup_script("vexa_streamer", archive));
	ASSERT_TRUE(loaded);
	EXPECT_EQ(loaded.use_count(), 1);
	EXPECT_TRUE(*loaded == data_call(archive));
}

} // namespace
