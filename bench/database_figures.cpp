// A downloaded database applied on the user-interface thread, through the module's
// apply_update_result with two open panels, against the least work the result needs.

#include "bench_support.hpp"
#include "heap_counter.hpp"

#include "core/plugin_state.hpp"
#include "update/update_check.hpp"
#include "update/base64.hpp"
#include "update/base64_encoders.hpp"
#include "update/update_result.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

namespace {

const std::string first_head(40, 'a');
const std::string second_head(40, 'b');

// The downloaded archive as the posted result has it: made outside the timing. It goes
// inside it, as on the user-interface thread it must, whoever lets it go.
std::string received(benchmark::State &state, const std::string &archive)
{
	state.PauseTiming();
	std::string body = archive;
	state.ResumeTiming();
	return body;
}

// A file's bytes forced to the disk before its rename, as the module's writes are.
bool flushed(std::FILE *file)
{
	return std::fflush(file) == 0 && fdatasync(fileno(file)) == 0;
}

// The folder forced to the disk after a rename into it, as the module's writes do.
void folder_flushed(const std::string &target)
{
	const int folder = open(std::filesystem::u8path(target).parent_path().c_str(), O_RDONLY | O_DIRECTORY);
	if (folder >= 0) {
		fsync(folder);
		close(folder);
	}
}

bool panels_hold(const OpenDocks &docks, size_t encoding_size)
{
	return docks.twitch.startup_script.size() > encoding_size && docks.vk.startup_script.size() > encoding_size &&
	       docks.vk.last_script_size > encoding_size;
}

void new_database(benchmark::State &state)
{
	ModuleFolders folders;
	OpenDocks docks;
	apply_downloaded(first_archive(), first_head);
	bool second = true;
	for (auto _ : state) {
		apply_downloaded(received(state, second ? second_archive() : first_archive()),
				 second ? second_head : first_head);
		// What the handler let go goes on another thread: it is part of the cost all the same.
		plugin_state.releaser.wait();
		second = !second;
	}
	if (!panels_hold(docks, base64_size(archive_size)))
		state.SkipWithError("the panels did not get the database");
}
BENCHMARK(new_database)->Unit(benchmark::kMillisecond);

// The encoding once, one copy of it for the panels, the archive written beside its
// place, flushed and renamed over it, the folder flushed, and the received archive let
// go. With `panels_work`, also what the page interface needs beyond that: the data call
// as a second text of the encoding's size, and the copy each of the two panels keeps of
// its new startup script (the browser's own work).
void new_database_floor_of(benchmark::State &state, bool panels_work)
{
	ModuleFolders folders;
	const base64_encoders::Encoder encode = base64_encoders::fastest_encoder();
	std::string encoding(base64_size(archive_size), '\0');
	std::string copy(encoding.size(), '\0');
	std::string data_call(encoding.size(), '\0');
	std::string kept[2] = {std::string(encoding.size(), '\0'), std::string(encoding.size(), '\0')};
	const std::string target = folders.config_file("floor.zip");
	const std::string temporary = target + ".tmp";
	std::filesystem::create_directories(std::filesystem::u8path(target).parent_path());
	bool second = true;
	for (auto _ : state) {
		const std::string archive = received(state, second ? second_archive() : first_archive());
		second = !second;
		encode(reinterpret_cast<const unsigned char *>(archive.data()), archive.size(), encoding.data());
		std::memcpy(copy.data(), encoding.data(), encoding.size());
		std::FILE *file = std::fopen(temporary.c_str(), "wb");
		if (!file || std::fwrite(archive.data(), 1, archive.size(), file) != archive.size() || !flushed(file) ||
		    std::fclose(file) != 0 || std::rename(temporary.c_str(), target.c_str()) != 0) {
			state.SkipWithError("cannot write the archive");
			break;
		}
		folder_flushed(target);
		if (panels_work) {
			for (std::string &panel : kept)
				std::memcpy(panel.data(), copy.data(), copy.size());
			std::memcpy(data_call.data(), encoding.data(), encoding.size());
		}
		benchmark::DoNotOptimize(copy.data());
		benchmark::DoNotOptimize(kept[1].data());
		benchmark::DoNotOptimize(data_call.data());
	}
}

void new_database_floor(benchmark::State &state)
{
	new_database_floor_of(state, false);
}
BENCHMARK(new_database_floor)->Unit(benchmark::kMillisecond);

void new_database_floor_with_panels(benchmark::State &state)
{
	new_database_floor_of(state, true);
}
BENCHMARK(new_database_floor_with_panels)->Unit(benchmark::kMillisecond);

void same_archive(benchmark::State &state)
{
	ModuleFolders folders;
	OpenDocks docks;
	apply_downloaded(first_archive(), first_head);
	const size_t handed_over = docks.twitch.startup_script.size();
	docks.twitch.startup_script.clear();
	for (auto _ : state)
		apply_downloaded(received(state, first_archive()), first_head);
	if (handed_over <= base64_size(archive_size) || !docks.twitch.startup_script.empty())
		state.SkipWithError("the same archive was handed over again");
}
BENCHMARK(same_archive)->Unit(benchmark::kMillisecond);

// The encoding once and one comparison with the loaded one, the head of this check
// written beside its place, flushed and renamed over it, the folder flushed (the same
// data may come with a new head), and the received archive let go.
void same_archive_floor(benchmark::State &state)
{
	ModuleFolders folders;
	const base64_encoders::Encoder encode = base64_encoders::fastest_encoder();
	std::string loaded(base64_size(first_archive().size()), '\0');
	base64_encode_to(first_archive(), loaded.data());
	std::string encoding(loaded.size(), '\0');
	const std::string target = folders.config_file("floor.head");
	const std::string temporary = target + ".tmp";
	std::filesystem::create_directories(std::filesystem::u8path(target).parent_path());
	for (auto _ : state) {
		const std::string archive = received(state, first_archive());
		encode(reinterpret_cast<const unsigned char *>(archive.data()), archive.size(), encoding.data());
		bool same = std::memcmp(encoding.data(), loaded.data(), loaded.size()) == 0;
		benchmark::DoNotOptimize(same);
		std::FILE *file = std::fopen(temporary.c_str(), "wb");
		if (!file || std::fwrite(first_head.data(), 1, first_head.size(), file) != first_head.size() ||
		    !flushed(file) || std::fclose(file) != 0 || std::rename(temporary.c_str(), target.c_str()) != 0) {
			state.SkipWithError("cannot write the head");
			break;
		}
		folder_flushed(target);
	}
}
BENCHMARK(same_archive_floor)->Unit(benchmark::kMillisecond);

// The most the allocator has handed out beyond what was in use before the call.
void peak_heap_new_database(benchmark::State &state)
{
	ModuleFolders folders;
	OpenDocks docks;
	// Made before the count starts, should this figure run alone.
	benchmark::DoNotOptimize(second_archive().data());
	apply_downloaded(first_archive(), first_head);
	bool second = true;
	size_t highest = 0;
	for (auto _ : state) {
		std::string body = second ? second_archive() : first_archive();
		const size_t before = heap_counter::current_bytes();
		heap_counter::reset_peak();
		apply_downloaded(std::move(body), second ? second_head : first_head);
		plugin_state.releaser.wait();
		highest = std::max(highest, heap_counter::peak_bytes() - before);
		second = !second;
	}
	if (heap_counter::peak_bytes() == 0)
		state.SkipWithError("the allocator is not counted");
	state.counters["peak_extra_bytes"] = static_cast<double>(highest);
	state.counters["encoding_bytes"] = static_cast<double>(base64_size(archive_size));
}
BENCHMARK(peak_heap_new_database)->Iterations(4)->Unit(benchmark::kMillisecond);

} // namespace
