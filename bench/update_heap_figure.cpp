// The whole update of a database at the cap replaced by another, with two open panels:
// the module's own trigger and worker fetch the advertisement and the archive from a
// forge on the module's address, the result is posted, applied and handed to the
// panels. The figure is the peak of the module's own live allocations over it.

#include "bench_support.hpp"
#include "git_forge.hpp"
#include "heap_counter.hpp"
#include "loopback_server.hpp"

#include "core/plugin_state.hpp"
#include "update/base64.hpp"
#include "update/update_check.hpp"
#include "update/update_result.hpp"

#include <benchmark/benchmark.h>

#include <QObject>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>

namespace {

const std::string first_head(40, 'a');
const std::string second_head(40, 'b');

// What the module holds of its own before the update: the loaded encoding and the page
// script (its other state is a few kilobytes).
size_t held_by_module(const PluginState &module)
{
	return (module.data_call ? module.data_call->capacity() : 0) + module.page_script.capacity();
}

// From the trigger to the last panel call: what the module held before, plus the most
// the allocator handed out beyond that while the update ran. The panels' copies of their
// startup scripts are theirs, kept apart from the count (KeepingPanel); they are reported
// as panel_copies_bytes. The floor is what must be alive at once: the body, the new
// encoding, one startup script and one data call.
void peak_heap_whole_update(benchmark::State &state)
{
	ModuleFolders folders;
	OpenDocks docks;
	PluginState &module = plugin_state;
	apply_downloaded(first_archive(), first_head);
	module.result_receiver = std::make_unique<QObject>();

	bool second = true;
	bool applied = true;
	size_t highest = 0;
	for (auto _ : state) {
		const std::string &archive = second ? second_archive() : first_archive();
		const std::string &head = second ? second_head : first_head;
		second = !second;
		std::string problem;
		const std::unique_ptr<LoopbackServer> forge = module_forge(head, archive, problem);
		if (!forge) {
			state.SkipWithError(problem.c_str());
			break;
		}
		const size_t handed_over = docks.vk.scripts_run;
		const size_t held = held_by_module(module);
		const size_t before = heap_counter::current_bytes();
		heap_counter::reset_peak();
		start_update(CheckTrigger::press);
		applied = wait_until([&] { return docks.vk.scripts_run > handed_over && !module.updating.load(); },
				     std::chrono::seconds(60)) &&
			  module.data_head == head && module.data_size == archive.size();
		highest = std::max(highest, held + heap_counter::peak_bytes() - before);
		if (module.worker.joinable())
			module.worker.join();
		module.releaser.wait();
		if (!applied)
			break;
	}
	module.result_receiver.reset();
	if (!applied) {
		state.SkipWithError("the update did not reach the panels");
		return;
	}
	if (heap_counter::peak_bytes() == 0) {
		state.SkipWithError("the allocator is not counted");
		return;
	}
	const size_t startup_script = docks.vk.startup_script.size();
	const size_t data_call = docks.vk.last_script_size;
	state.counters["peak_module_bytes"] = static_cast<double>(highest);
	state.counters["floor_bytes"] =
		static_cast<double>(archive_size + base64_size(archive_size) + startup_script + data_call);
	state.counters["panel_copies_bytes"] = static_cast<double>(heap_counter::apart_bytes());
}
BENCHMARK(peak_heap_whole_update)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
