// Figures of the real module file in the test host: a start with a cached database and
// two docks, and OBS's exit while the download stalls.

#include "bench_support.hpp"
#include "host_samples.hpp"
#include "git_server.hpp"
#include "obs_host.hpp"

#include "update/base64.hpp"
#include "update/base64_encoders.hpp"
#include "docks/panel_texts.hpp"

#include <benchmark/benchmark.h>

#include <vector>

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr char failed_check[] = "база не скачалась";

void stamp(obs_frontend_event event, void *time)
{
	if (event == OBS_FRONTEND_EVENT_FINISHED_LOADING || event == OBS_FRONTEND_EVENT_EXIT)
		*static_cast<Clock::time_point *>(time) = Clock::now();
}

struct Sample {
	double seconds = 0;
	std::string error;
};

// libobs keeps a module file loaded until its process ends, so every start of the module
// is a new process: this program again, running one sample (run_host_sample).
Sample run_sample(const std::string &name, const std::vector<std::string> &arguments)
{
	QStringList list{"--sample", QString::fromStdString(name)};
	for (const std::string &argument : arguments)
		list << QString::fromStdString(argument);
	QProcess child;
	child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
	child.start(QCoreApplication::applicationFilePath(), list);
	if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit)
		return {0, "the sample process did not finish"};
	const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
	for (const QByteArray &line : lines) {
		if (line.startsWith("sample "))
			return {line.mid(7).toDouble(), {}};
		if (line.startsWith("error "))
			return {0, line.mid(6).toStdString()};
	}
	return {0, "the sample process gave no result"};
}

double seconds_between(Clock::time_point from, Clock::time_point to)
{
	return std::chrono::duration<double>(to - from).count();
}

size_t failed_checks()
{
	return host::log_lines_with(failed_check).size();
}

std::filesystem::path config_file(const TempFolder &config, const std::string &name)
{
	return config.path() / "plugin_config" / "vexa" / name;
}

// OBS loads the modules 100-300 ms before its finished-loading event (seen in OBS 31.1.1
// and 32.2.2): the least of it, for what the module prepares meanwhile.
constexpr std::chrono::milliseconds load_to_event(100);

// Between a callback added before the module's and one added after it, the finished-
// loading event times the module's own startup alone.
std::string sample_start(const std::filesystem::path &config, const std::filesystem::path &data, bool with_database,
			 double *handler_seconds = nullptr)
{
	Clock::time_point before, after;
	ObsRun run(config);
	RecordingBrowserControl *browser = run.load_browser();
	obs_frontend_add_event_callback(stamp, &before);
	run.load_vexa(data);
	obs_frontend_add_event_callback(stamp, &after);
	std::this_thread::sleep_for(load_to_event);
	run.finish_loading();
	const double seconds = seconds_between(before, after);
	if (handler_seconds)
		*handler_seconds = seconds;

	size_t scripts_with_data = 0;
	for (const BrowserCall &call : browser->calls)
		scripts_with_data +=
			call.name == "setStartupScript" && call.argument.size() > base64_size(archive_size);
	// Nothing serves the repository here, so the first check fails at once; its result is
	// applied before the module goes.
	wait_until([] { return failed_checks() > 0; });
	run.close();
	if (scripts_with_data != (with_database ? 2u : 0u) || browser->panels.size() != 3)
		return "error the two panels did not get the scripts they should";
	return "sample " + std::to_string(seconds);
}

void start_with_two_docks(benchmark::State &state, bool with_database)
{
	TempFolder config{"vexa-bench-start"};
	TempFolder data{"vexa-bench-data"};
	write_whole_file(config_file(config, "settings.json"),
			 "{\"twitch\": \"vexa_streamer\", \"vk\": \"vexa_streamer\"}");
	if (with_database) {
		write_whole_file(config_file(config, "data.zip"), first_archive());
		write_whole_file(config_file(config, "data.head"), std::string(40, 'a'));
	}
	write_whole_file(data.path() / "vexa-obs.js", sample_page_script());
	for (auto _ : state) {
		const Sample sample = run_sample("start", {config.path().u8string(), data.path().u8string(),
							   with_database ? "with-database" : "without-database"});
		if (!sample.error.empty()) {
			state.SkipWithError(sample.error.c_str());
			break;
		}
		state.SetIterationTime(sample.seconds);
	}
}

void cached_database_at_start(benchmark::State &state)
{
	start_with_two_docks(state, true);
}
BENCHMARK(cached_database_at_start)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The floor of the start with the cached database: the panels' own part of it.
void cached_database_at_start_panels_floor(benchmark::State &state)
{
	TempFolder config{"vexa-bench-start"};
	TempFolder data{"vexa-bench-data"};
	write_whole_file(config_file(config, "settings.json"),
			 "{\"twitch\": \"vexa_streamer\", \"vk\": \"vexa_streamer\"}");
	write_whole_file(data.path() / "vexa-obs.js", sample_page_script());
	for (auto _ : state) {
		const Sample sample =
			run_sample("start-panels-floor", {config.path().u8string(), data.path().u8string()});
		if (!sample.error.empty()) {
			state.SkipWithError(sample.error.c_str());
			break;
		}
		state.SetIterationTime(sample.seconds);
	}
}
BENCHMARK(cached_database_at_start_panels_floor)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same start without data.zip: what the docks and the rest of startup cost alone.
void start_without_database(benchmark::State &state)
{
	start_with_two_docks(state, false);
}
BENCHMARK(start_without_database)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The panels' own part of a start with the cached database: the start without one
// (creating the docks and their panels, the menu entry, the timer, the first check) and
// each new panel's first copy of the startup script, into memory as fresh as a new
// process's. What the handler could not spare OBS however the module prepared.
std::string sample_start_panels_floor(const std::filesystem::path &config, const std::filesystem::path &data)
{
	std::string script;
	compose_data_call(
		base64_size(first_archive().size()),
		[](char *base64) {
			base64_encode_to(first_archive(), base64);
			return true;
		},
		script);
	script = compose_startup_script("vexa_streamer", sample_page_script(), script);
	double handler = 0;
	const std::string started = sample_start(config, data, false, &handler);
	if (started.rfind("sample ", 0) != 0)
		return started;
	const Clock::time_point before = Clock::now();
	std::vector<std::unique_ptr<char[]>> kept;
	for (int panel = 0; panel < 2; ++panel) {
		kept.emplace_back(new char[script.size()]);
		std::memcpy(kept.back().get(), script.data(), script.size());
		benchmark::DoNotOptimize(kept.back().get());
	}
	return "sample " + std::to_string(handler + seconds_between(before, Clock::now()));
}

// A read of the file, the encoding, one copy of it, into memory as fresh as a new
// process's, so that it pays the same first touch of every page as the start does.
std::string sample_start_floor(const std::filesystem::path &path, int panel_copies)
{
	const base64_encoders::Encoder encode = base64_encoders::fastest_encoder();
	const Clock::time_point before = Clock::now();
	std::FILE *file = std::fopen(path.c_str(), "rb");
	if (!file)
		return "error cannot read the archive";
	std::fseek(file, 0, SEEK_END);
	const size_t size = static_cast<size_t>(std::ftell(file));
	std::fseek(file, 0, SEEK_SET);
	const std::unique_ptr<char[]> archive(new char[size]);
	const bool read = std::fread(archive.get(), 1, size, file) == size;
	std::fclose(file);
	const std::unique_ptr<char[]> encoding(new char[base64_size(size)]);
	encode(reinterpret_cast<const unsigned char *>(archive.get()), size, encoding.get());
	const std::unique_ptr<char[]> copy(new char[base64_size(size)]);
	std::memcpy(copy.get(), encoding.get(), base64_size(size));
	benchmark::DoNotOptimize(copy.get());
	// What each new panel does with its startup script: it keeps a copy of its own.
	std::vector<std::unique_ptr<char[]>> kept;
	for (int panel = 0; panel < panel_copies; ++panel) {
		kept.emplace_back(new char[base64_size(size)]);
		std::memcpy(kept.back().get(), copy.get(), base64_size(size));
		benchmark::DoNotOptimize(kept.back().get());
	}
	const double seconds = seconds_between(before, Clock::now());
	return read ? "sample " + std::to_string(seconds) : "error cannot read the archive";
}

void start_floor(benchmark::State &state, const char *panel_copies)
{
	TempFolder config{"vexa-bench-start"};
	const std::filesystem::path path = config_file(config, "data.zip");
	write_whole_file(path, first_archive());
	for (auto _ : state) {
		const Sample sample = run_sample("start-floor", {path.u8string(), panel_copies});
		if (!sample.error.empty()) {
			state.SkipWithError(sample.error.c_str());
			break;
		}
		state.SetIterationTime(sample.seconds);
	}
}
void cached_database_at_start_floor(benchmark::State &state)
{
	start_floor(state, "0");
}
BENCHMARK(cached_database_at_start_floor)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same with the two copies the new panels keep of their startup script: the
// browser's own work, which the module cannot spare it.
void cached_database_at_start_floor_with_panels(benchmark::State &state)
{
	start_floor(state, "2");
}
BENCHMARK(cached_database_at_start_floor_with_panels)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The module's exit handler soon after the module's load, while it reads, encodes and
// composes the cached database: it waits for one piece of that at most, and for the
// memory already made to go.
std::string sample_exit_before_start(const std::filesystem::path &config, const std::filesystem::path &data)
{
	ObsRun run(config);
	run.load_browser();
	run.load_vexa(data);
	// Halfway through the preparation, which takes some 35 ms here with a database at the cap.
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	const Clock::time_point before = Clock::now();
	host::fire_event(OBS_FRONTEND_EVENT_EXIT);
	const double seconds = seconds_between(before, Clock::now());
	run.close();
	return "sample " + std::to_string(seconds);
}

void exit_before_start(benchmark::State &state)
{
	TempFolder config{"vexa-bench-start"};
	TempFolder data{"vexa-bench-data"};
	write_whole_file(config_file(config, "settings.json"),
			 "{\"twitch\": \"vexa_streamer\", \"vk\": \"vexa_streamer\"}");
	write_whole_file(config_file(config, "data.zip"), first_archive());
	write_whole_file(data.path() / "vexa-obs.js", sample_page_script());
	for (auto _ : state) {
		const Sample sample =
			run_sample("exit-before-start", {config.path().u8string(), data.path().u8string()});
		if (!sample.error.empty()) {
			state.SkipWithError(sample.error.c_str());
			break;
		}
		state.SetIterationTime(sample.seconds);
	}
}
BENCHMARK(exit_before_start)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The module's exit handler while its worker waits for the rest of an archive.
std::string sample_exit_during_stall()
{
	const std::string problem = GitServer::address_problem();
	if (!problem.empty())
		return "error " + problem;
	GitServer server;
	server.commit({{"emotes.bin", first_archive().substr(0, 1024 * 1024)}});
	server.set_mode(GitServer::Target::archive, GitServer::Mode::stall_mid_body);
	server.start();
	TempFolder config{"vexa-bench-exit"};
	TempFolder data{"vexa-bench-data"};
	write_whole_file(data.path() / "vexa-obs.js", sample_page_script());

	ObsRun run(config.path());
	run.load_browser();
	run.load_vexa(data.path());
	run.finish_loading();
	if (!server.wait_for_requests(GitServer::Target::archive, 1))
		return "error the module did not ask for the archive";
	// By now the head and half the body are out and the worker waits for the rest.
	std::this_thread::sleep_for(std::chrono::milliseconds(200));
	const Clock::time_point before = Clock::now();
	host::fire_event(OBS_FRONTEND_EVENT_EXIT);
	const double seconds = seconds_between(before, Clock::now());
	// The handler joins the worker before it returns, so the download has ended by now;
	// its result goes with the module's receiver and is never applied.
	run.close();
	server.release();
	if (failed_checks() > 0)
		return "error a result was applied after the exit";
	return "sample " + std::to_string(seconds);
}

void exit_during_stall(benchmark::State &state)
{
	for (auto _ : state) {
		const Sample sample = run_sample("exit-during-stall", {});
		if (!sample.error.empty()) {
			state.SkipWithError(sample.error.c_str());
			break;
		}
		state.SetIterationTime(sample.seconds);
	}
}
BENCHMARK(exit_during_stall)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int run_host_sample(const std::vector<std::string> &arguments)
{
	std::string result = "error unknown sample";
	if (arguments.size() == 4 && arguments[0] == "start")
		result = sample_start(std::filesystem::u8path(arguments[1]), std::filesystem::u8path(arguments[2]),
				      arguments[3] == "with-database");
	else if (arguments.size() == 3 && arguments[0] == "start-panels-floor")
		result = sample_start_panels_floor(std::filesystem::u8path(arguments[1]),
						   std::filesystem::u8path(arguments[2]));
	else if (arguments.size() == 3 && arguments[0] == "exit-before-start")
		result = sample_exit_before_start(std::filesystem::u8path(arguments[1]),
						  std::filesystem::u8path(arguments[2]));
	else if (arguments.size() == 3 && arguments[0] == "start-floor")
		result = sample_start_floor(std::filesystem::u8path(arguments[1]), std::stoi(arguments[2]));
	else if (arguments.size() == 1 && arguments[0] == "exit-during-stall")
		result = sample_exit_during_stall();
	std::printf("%s\n", result.c_str());
	return result.rfind("sample ", 0) == 0 ? 0 : 1;
}
