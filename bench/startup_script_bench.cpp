// The startup script carries the whole database, about 22 MB of base64 at the download cap:
// it must be built with one allocation and no more copying than the text itself.

#include "docks/panel_texts.hpp"
#include "docks/startup_script.hpp"
#include "core/plugin_state.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Counts the calls of the replaced operator new in the whole process, so a benchmark takes the
// difference around the one call it measures.
std::atomic<size_t> allocations{0};

void load_database_at_cap()
{
	constexpr size_t archive_size = 16 * 1024 * 1024;
	plugin_state.data_call =
		std::make_shared<std::string>(compose_data_call((archive_size + 2) / 3 * 4, [](char *base64) {
			std::fill_n(base64, (archive_size + 2) / 3 * 4, 'A');
		}));
	plugin_state.data_size = archive_size;
	plugin_state.page_script.assign(200 * 1024, ';');
	plugin_state.channels.twitch = "vexa_streamer";
}

void startup_script(benchmark::State &state)
{
	load_database_at_cap();
	for (auto _ : state) {
		const size_t before = allocations.load();
		std::string script = build_startup_script();
		// Overwritten on each pass, so the counter reports the last iteration, not a sum.
		state.counters["allocations"] = static_cast<double>(allocations.load() - before);
		benchmark::DoNotOptimize(script.data());
	}
	// One more build, after the timed loop, gives the script's size for the throughput.
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
				static_cast<int64_t>(build_startup_script().size()));
}
BENCHMARK(startup_script)->Unit(benchmark::kMillisecond);

} // namespace

// malloc(0) may return null, which would look like a failure here, so one byte is asked for
// instead. The default array form calls this one and is counted too. The deletes below must stay
// paired with malloc.
void *operator new(size_t size)
{
	allocations.fetch_add(1, std::memory_order_relaxed);
	if (void *memory = std::malloc(size ? size : 1))
		return memory;
	throw std::bad_alloc();
}

void operator delete(void *memory) noexcept
{
	std::free(memory);
}

void operator delete(void *memory, size_t) noexcept
{
	std::free(memory);
}

BENCHMARK_MAIN();
