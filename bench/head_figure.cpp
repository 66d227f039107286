// The head lookup on the largest advertisement the module accepts, made by real git,
// with main as its last reference.

#include "git_server.hpp"

#include "update/main_head.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string_view>

namespace {

constexpr size_t advertisement_cap = 64 * 1024;
constexpr std::string_view search_text = " refs/heads/main";

struct Advertisement {
	std::string text;
	std::string head;
};

// Branches that sort before main, written as git's packed-refs file, as many as fit.
std::string advertisement_with(GitServer &server, const std::string &head, size_t branches)
{
	const std::string git_dir = server.git({"rev-parse", "--absolute-git-dir"});
	std::ofstream packed(git_dir.substr(0, git_dir.find_last_not_of('\n') + 1) + "/packed-refs",
			     std::ios::binary | std::ios::trunc);
	packed << "# pack-refs with: peeled fully-peeled sorted \n";
	char name[32];
	for (size_t i = 0; i < branches; ++i) {
		std::snprintf(name, sizeof name, "feature/%05zu", i);
		packed << head << " refs/heads/" << name << '\n';
	}
	packed.close();
	return server.advertisement();
}

const Advertisement &largest_advertisement()
{
	static const Advertisement advertisement = [] {
		GitServer server;
		const std::string head = server.commit({{"emotes.json", "{}"}});
		// One line per branch: length, id, space, name, line feed.
		const size_t line = 4 + 40 + 1 + std::string_view("refs/heads/feature/00000").size() + 1;
		const size_t small = advertisement_with(server, head, 0).size();
		size_t branches = (advertisement_cap - small) / line;
		std::string text = advertisement_with(server, head, branches);
		while (text.size() > advertisement_cap && branches > 0)
			text = advertisement_with(server, head, --branches);
		return Advertisement{text, head};
	}();
	return advertisement;
}

void head_lookup(benchmark::State &state)
{
	const Advertisement &advertisement = largest_advertisement();
	if (advertisement.text.rfind(search_text) + search_text.size() + 1 != advertisement.text.size() - 4) {
		state.SkipWithError("main is not the advertisement's last reference");
		return;
	}
	for (auto _ : state) {
		std::string head = parse_main_head(advertisement.text);
		benchmark::DoNotOptimize(head.data());
		if (head != advertisement.head) {
			state.SkipWithError("wrong head");
			break;
		}
	}
	state.counters["advertisement_bytes"] = static_cast<double>(advertisement.text.size());
}
BENCHMARK(head_lookup)->Unit(benchmark::kMicrosecond);

// One pass of the plain search over the whole text.
void head_lookup_floor(benchmark::State &state)
{
	const std::string_view text = largest_advertisement().text;
	for (auto _ : state) {
		size_t position = text.find(search_text);
		benchmark::DoNotOptimize(position);
	}
}
BENCHMARK(head_lookup_floor)->Unit(benchmark::kMicrosecond);

} // namespace
