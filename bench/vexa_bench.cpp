// Every cost of the module on the user-interface thread, the worker and the heap,
// each beside its floor measured in the same run; a table of them at the end.

#include "host_samples.hpp"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// One row of the closing table. The measured and floor names are looked up among the finished
// benchmarks, so each has to equal the name of a registered benchmark function; a measured name
// without a result prints "not run".
struct Figure {
	const char *label;
	const char *measured;
	const char *floor; // empty: the figure has a goal of its own only
	const char *goal;
	// A negative value marks a row without a goal: neither verdict branch in print_table matches
	// it, so no "met" or "NOT met" is printed.
	double goal_ratio;             // at most this time (or bytes) over the floor's; 0 where the goal is absolute
	const char *counter = nullptr; // the figure is this counter, in bytes, not a time
	const char *floor_counter = nullptr;
};

// Rows print in this order, and a label with leading spaces continues the figure above it. The
// byte figures name one benchmark as both measured and floor, because there the two values are
// different counters of the same result.
const Figure table[] = {
	{"New database applied", "new_database", "new_database_floor", "<= 1.3x", 1.3},
	{"  floor with the panels' own work", "new_database", "new_database_floor_with_panels", "<= 1.3x", 1.3},
	{"Cached database at start", "cached_database_at_start", "cached_database_at_start_floor", "<= 1.3x", 1.3},
	{"  floor with the panels' own work", "cached_database_at_start", "cached_database_at_start_floor_with_panels",
	 "<= 1.3x", 1.3},
	{"  floor: the panels' own part alone", "cached_database_at_start", "cached_database_at_start_panels_floor",
	 "<= 1.5x", 1.5},
	{"Interface stall, new database", "update_stall", "update_stall_floor", "<= 1.5x", 1.5},
	{"Interface stall, dialog change", "dialog_stall", "dialog_stall_floor", "<= 1.5x", 1.5},
	{"  with a new database in its loop", "dialog_stall_with_update", "dialog_stall_floor", "<= 1.5x", 1.5},
	{"Start without a database (reference)", "start_without_database", "", "-", -1},
	{"Same archive again", "same_archive", "same_archive_floor", "<= 1.2x", 1.2},
	{"Head lookup, 64 KiB, main last", "head_lookup", "head_lookup_floor", "<= 1.5x", 1.5},
	{"  short branch names", "head_lookup_short_names", "head_lookup_short_names_floor", "<= 1.5x", 1.5},
	{"Download 16 MiB (socket)", "download", "download_floor_socket", "<= 1.25x (0.8x speed)", 1.25},
	{"Download 16 MiB (curl tool)", "download", "download_floor_curl", "<= 1x", 1.0},
	{"Exit during a stalled download", "exit_during_stall", "", "< 10 ms", 0},
	{"Exit while the start is prepared", "exit_before_start", "", "< 10 ms", 0},
	{"Archive write, 16 MiB, flushed", "archive_write", "archive_write_unflushed", "-", -1},
	{"  the flush alone", "archive_flush", "", "-", -1},
	{"Head write, flushed", "head_write", "head_write_unflushed", "-", -1},
	{"Member CRC check, 16 MiB stored", "member_check_stored", "", "-", -1},
	{"Member CRC check, 16 MiB deflated", "member_check_deflated", "", "-", -1},
	{"Peak extra heap, new database", "peak_heap_new_database", "peak_heap_new_database", "<= 1.5x", 1.5,
	 "peak_extra_bytes", "encoding_bytes"},
	{"Peak module heap, whole update", "peak_heap_whole_update", "peak_heap_whole_update", "<= 1.2x", 1.2,
	 "peak_module_bytes", "floor_bytes"},
};

const char *const encoder_rows[] = {"encoder_qt", "encoder_scalar", "encoder_ssse3", "encoder_avx2"};

struct Result {
	std::vector<double> seconds;
	std::map<std::string, std::vector<double>> counters;
	std::string error;
	bool final = false; // holds the median of the repetitions
};

// Takes its argument by value because sorting reorders it. An even count averages the two middle
// values: 4, 1, 3, 2 gives 2.5. An empty list gives 0, which print_table treats as "no floor".
double median(std::vector<double> values)
{
	if (values.empty())
		return 0;
	std::sort(values.begin(), values.end());
	const size_t middle = values.size() / 2;
	return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The console output as usual, and every repetition kept for the table.
class TableReporter : public benchmark::ConsoleReporter {
public:
	void ReportRuns(const std::vector<Run> &runs) override
	{
		ConsoleReporter::ReportRuns(runs);
		for (const Run &run : runs) {
			// The function name alone is the key, without suffixes such as the iteration count, so
			// the plain names in the tables find their results.
			Result &result = results[run.run_name.function_name];
			if (run.error_occurred) {
				// One failed run marks the whole result: print_table then shows the error instead
				// of any timings the other runs gave.
				result.error = run.error_message;
				continue;
			}
			// The median of the repetitions when there are several, else the one run.
			const bool median_of_runs = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
			if (!median_of_runs && run.run_type != Run::RT_Iteration)
				continue;
			// The library's median replaces whatever single runs were collected, and the final
			// flag keeps later ones out. Without this, the median would be mixed with its own
			// inputs.
			if (median_of_runs) {
				result.seconds.clear();
				result.counters.clear();
				result.final = true;
			} else if (result.final) {
				continue;
			}
			// The accumulated time is in seconds whatever unit the benchmark displays, and covers
			// the whole run: 0.7 s over 7 iterations is stored as 0.1.
			result.seconds.push_back(run.real_accumulated_time / static_cast<double>(run.iterations));
			for (const auto &[name, counter] : run.counters)
				result.counters[name].push_back(counter.value);
		}
	}

	void print_table() const
	{
		std::printf("\n%-38s %14s %14s %8s  %s\n", "Figure", "Time", "Floor", "Ratio", "Goal");
		for (const Figure &figure : table) {
			const Result *measured = find(figure.measured);
			// An empty floor name gives a null pointer here, which also selects the absolute goal
			// below when the goal ratio is 0.
			const Result *floor = *figure.floor ? find(figure.floor) : nullptr;
			if (!measured || !measured->error.empty()) {
				std::printf("%-38s %s\n", figure.label,
					    measured ? ("failed: " + measured->error).c_str() : "not run");
				continue;
			}
			const bool bytes = figure.counter != nullptr;
			const double value =
				bytes ? median(counter_of(*measured, figure.counter)) : median(measured->seconds);
			// Stays 0 when the floor is absent or failed; ratio and floor then print as "-", and
			// no division takes place.
			double floor_value = 0;
			if (floor && floor->error.empty())
				floor_value = bytes ? median(counter_of(*floor, figure.floor_counter))
						    : median(floor->seconds);
			// The text is rounded but the verdict below compares the unrounded quotient: 1.304
			// against a goal of 1.3 prints "1.30x" and "NOT met".
			const std::string ratio = floor_value > 0 ? format("%.2fx", value / floor_value) : "-";
			const char *verdict = "";
			if (figure.goal_ratio > 0 && floor_value > 0)
				verdict = value / floor_value <= figure.goal_ratio ? "met" : "NOT met";
			else if (figure.goal_ratio == 0 && !floor)
				verdict = value < 0.010 ? "met" : "NOT met";
			std::printf("%-38s %14s %14s %8s  %s %s\n", figure.label, shown(value, bytes).c_str(),
				    floor_value > 0 ? shown(floor_value, bytes).c_str() : "-", ratio.c_str(),
				    figure.goal, verdict);
		}

		std::printf("\n%-24s %12s %10s\n", "Encoder (16 MiB)", "Time", "MB/s");
		// Encoders without a usable result are left out silently, unlike the rows above, which say
		// why they have no figure.
		for (const char *name : encoder_rows) {
			const Result *result = find(name);
			if (!result || !result->error.empty() || result->seconds.empty())
				continue;
			const double seconds = median(result->seconds);
			// 16 MiB is 16,777,216 bytes, or 16.777216 decimal megabytes, so a median of 0.004 s
			// prints as 4194 MB/s.
			std::printf("%-24s %12s %10.0f\n", name, shown(seconds, false).c_str(), 16.777216 / seconds);
		}
	}

private:
	const Result *find(const std::string &name) const
	{
		const auto found = results.find(name);
		return found == results.end() ? nullptr : &found->second;
	}

	// A counter that was not reported yields an empty list rather than an error, and median turns
	// that into 0.
	static std::vector<double> counter_of(const Result &result, const char *name)
	{
		const auto found = result.counters.find(name);
		return found == result.counters.end() ? std::vector<double>() : found->second;
	}

	template<typename... Args> static std::string format(const char *pattern, Args... args)
	{
		// snprintf cuts longer text to fit this buffer, so patterns have to stay short.
		char text[64];
		std::snprintf(text, sizeof text, pattern, args...);
		return text;
	}

	// Takes seconds or bytes. 0.0005 becomes "500.00 us", 0.0125 becomes "12.50 ms", and
	// 24,200,000 bytes becomes "24.2 MB", in decimal megabytes.
	static std::string shown(double value, bool bytes)
	{
		if (bytes)
			return format("%.1f MB", value / 1e6);
		if (value < 1e-3)
			return format("%.2f us", value * 1e6);
		return format("%.2f ms", value * 1e3);
	}

	std::map<std::string, Result> results;
};

} // namespace

int main(int argc, char **argv)
{
	// OBS has its application before it loads any plug-in; the test host needs one too.
	QApplication app(argc, argv);
	// Sample mode is handled before the benchmark library sees the arguments; what follows the
	// flag goes to the sample, and its return value becomes the exit code.
	if (argc > 1 && std::string(argv[1]) == "--sample")
		return run_host_sample(std::vector<std::string>(argv + 2, argv + argc));

	// Medians of five repetitions unless told otherwise; the console shows the aggregates.
	std::vector<char *> arguments(argv, argv + argc);
	// These two strings must outlive the argument list, which keeps only raw pointers into them.
	std::string repetitions = "--benchmark_repetitions=5";
	std::string aggregates = "--benchmark_display_aggregates_only=true";
	const auto given = [&](const char *flag) {
		// Matches by prefix, so a flag given with any value, such as "--benchmark_repetitions=9",
		// suppresses the default.
		return std::any_of(arguments.begin(), arguments.end(),
				   [&](const char *argument) { return std::string(argument).rfind(flag, 0) == 0; });
	};
	if (!given("--benchmark_repetitions"))
		arguments.push_back(repetitions.data());
	if (!given("--benchmark_display_aggregates_only"))
		arguments.push_back(aggregates.data());
	// Counted before the null terminator is added, as argc excludes the one in argv.
	int count = static_cast<int>(arguments.size());
	arguments.push_back(nullptr);

	benchmark::Initialize(&count, arguments.data());
	// Initialize has removed the flags it knows and lowered the count, so anything still here is a
	// mistyped or foreign option and ends the run before measuring.
	if (benchmark::ReportUnrecognizedArguments(count, arguments.data()))
		return 1;
	TableReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	// Has to follow the run, since the reporter's results are filled only while the benchmarks
	// execute.
	reporter.print_table();
	benchmark::Shutdown();
	return 0;
}
