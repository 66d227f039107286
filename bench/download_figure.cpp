// A download at the cap over loopback through the module's HTTP client, against a
// plain socket reader and the curl tool reading the same server.

#include "bench_support.hpp"
#include "loopback_server.hpp"

#include "update/http_client.hpp"

#include <benchmark/benchmark.h>

namespace {

LoopbackServer &archive_server()
{
	// Started by whichever figure runs first, before its timed loop, and then shared by the others
	// until the program ends.
	static LoopbackServer server(first_archive());
	return server;
}

void download(benchmark::State &state)
{
	LoopbackServer &server = archive_server();
	for (auto _ : state) {
		std::string body;
		std::string error;
		// The size is compared too, so a short body that was reported as a success cannot pass for
		// a fast download.
		if (!http_get(server.url(), body, error, archive_size) || body.size() != archive_size) {
			state.SkipWithError(("download failed: " + error).c_str());
			break;
		}
		benchmark::DoNotOptimize(body.data());
	}
	// Gives the throughput: ten iterations count as 167,772,160 bytes.
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * archive_size));
}
// Wall-clock time, because a download is largely waiting on the socket, which this thread's CPU
// time would leave out.
BENCHMARK(download)->Unit(benchmark::kMillisecond)->UseRealTime();

void download_floor_socket(benchmark::State &state)
{
	LoopbackServer &server = archive_server();
	for (auto _ : state) {
		std::string body;
		if (!plain_socket_get(server.port(), body) || body != first_archive()) {
			state.SkipWithError("plain socket read failed");
			break;
		}
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * archive_size));
}
BENCHMARK(download_floor_socket)->Unit(benchmark::kMillisecond)->UseRealTime();

void download_floor_curl(benchmark::State &state)
{
	LoopbackServer &server = archive_server();
	for (auto _ : state) {
		// Only success or failure comes back, so the body is not checked here as it is in the
		// other two figures.
		if (!curl_tool_get(server.url())) {
			state.SkipWithError("the curl tool is missing or failed");
			break;
		}
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * archive_size));
}
BENCHMARK(download_floor_curl)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
