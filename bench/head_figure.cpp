// The head lookup on the largest advertisement the module accepts, made by real git,
// with main as its last reference, in two shapes: long branch names and short ones, which
// make more packets of the same bytes.

#include "git_server.hpp"

#include "update/main_head.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string_view>

namespace {

constexpr size_t advertisement_cap = 64 * 1024;
constexpr std::string_view search_text = " refs/heads/main";

struct Advertisement {
	std::string text;
	std::string head;
};

// The name of the branch numbered `number`; every name sorts before main.
using BranchName = std::function<std::string(size_t number)>;

// Branches written as git's packed-refs file.
std::string advertisement_with(GitServer &server, const std::string &head, size_t branches, const BranchName &name)
{
	const std::string git_dir = server.git({"rev-parse", "--absolute-git-dir"});
	std::ofstream packed(git_dir.substr(0, git_dir.find_last_not_of('\n') + 1) + "/packed-refs",
			     std::ios::binary | std::ios::trunc);
	packed << "# pack-refs with: peeled fully-peeled sorted \n";
	for (size_t i = 0; i < branches; ++i)
		packed << head << " refs/heads/" << name(i) << '\n';
	packed.close();
	return server.advertisement();
}

// As many branches as fit under the cap.
Advertisement largest_advertisement(const BranchName &name)
{
	GitServer server;
	const std::string head = server.commit({{"emotes.json", "{}"}});
	// One line per branch: length, id, space, name, line feed.
	const size_t line = 4 + 40 + 1 + std::string_view("refs/heads/").size() + name(0).size() + 1;
	const size_t small = advertisement_with(server, head, 0, name).size();
	size_t branches = (advertisement_cap - small) / line;
	std::string text = advertisement_with(server, head, branches, name);
	while (text.size() > advertisement_cap && branches > 0)
		text = advertisement_with(server, head, --branches, name);
	return Advertisement{text, head};
}

// "feature/00000" on: 13 characters.
const Advertisement &long_names()
{
	static const Advertisement advertisement = largest_advertisement([](size_t number) {
		char name[32];
		std::snprintf(name, sizeof name, "feature/%05zu", number);
		return std::string(name);
	});
	return advertisement;
}

// "a000" on, three digits from 0-9a-j: as short as main's name, so that every packet is
// as long as main's and is looked at (shorter ones are told apart by their length alone).
const Advertisement &short_names()
{
	static const Advertisement advertisement = largest_advertisement([](size_t number) {
		const char digits[] = "0123456789abcdefghij";
		return std::string{'a', digits[number / 400 % 20], digits[number / 20 % 20], digits[number % 20]};
	});
	return advertisement;
}

void lookup(benchmark::State &state, const Advertisement &advertisement)
{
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

// One pass of the plain search over the whole text.
void floor(benchmark::State &state, const Advertisement &advertisement)
{
	const std::string_view text = advertisement.text;
	for (auto _ : state) {
		size_t position = text.find(search_text);
		benchmark::DoNotOptimize(position);
	}
}

void head_lookup(benchmark::State &state)
{
	lookup(state, long_names());
}
BENCHMARK(head_lookup)->Unit(benchmark::kMicrosecond);

void head_lookup_floor(benchmark::State &state)
{
	floor(state, long_names());
}
BENCHMARK(head_lookup_floor)->Unit(benchmark::kMicrosecond);

void head_lookup_short_names(benchmark::State &state)
{
	lookup(state, short_names());
}
BENCHMARK(head_lookup_short_names)->Unit(benchmark::kMicrosecond);

void head_lookup_short_names_floor(benchmark::State &state)
{
	floor(state, short_names());
}
BENCHMARK(head_lookup_short_names_floor)->Unit(benchmark::kMicrosecond);

} // namespace
