// Runs winhttp_checks.exe under Wine, in a fresh Wine prefix of its own, against a real
// server on 127.0.0.1 and checks what reached the server. Exits 0 only when the program
// ran, passed every check of its own and the requests arrived as they should.
//   wine_run <wine> <wineserver> <winhttp_checks.exe>

#include "temp_folder.hpp"
#include "test_server.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Wine's own start in a fresh prefix included; the checks take a few seconds.
constexpr auto run_limit = 100s;

std::string pattern(size_t size)
{
	std::string bytes(size, '\0');
	for (size_t i = 0; i < size; ++i)
		bytes[i] = static_cast<char>(i % 251);
	return bytes;
}

// Long enough for the program to see both stalls and close them, short enough to keep the
// run short where closing does not end them (Wine's WinHTTP leaves them to the server).
constexpr auto stall_for = 10s;

Reply answer(const std::string &target, std::atomic<int> &held)
{
	if (target == "/empty")
		return reply(200);
	if (target == "/exactly-the-cap")
		return reply(200, pattern(65536));
	if (target == "/one-byte-more")
		return reply(200, pattern(65537));
	if (target == "/chunked-exactly-the-cap")
		return chunked_reply(200, pattern(65536), 1000);
	if (target == "/chunked-one-byte-more")
		return chunked_reply(200, pattern(65537), 1000);
	if (target == "/gzip-chunked")
		return chunked_reply(200, gzip_bomb(64 << 20), 65536, "gzip, chunked");
	if (target == "/content-gzip")
		return reply(200, "\x1f\x8b\x08 not really gzip", "Content-Encoding: gzip\r\n");
	if (target == "/folded-content-coding") {
		Reply folded;
		folded.head = "HTTP/1.1 200 OK\r\nContent-Encoding: identity\r\n  gzip\r\nContent-Length: 2\r\n";
		folded.body = "ok";
		return folded;
	}
	if (target == "/pieces-across-the-cap") {
		// The piece from 63000 to 70000 crosses the cap.
		Reply pieces = reply(200, pattern(100000));
		pieces.piece = 7000;
		return pieces;
	}
	if (target == "/trickle") {
		// Short enough for Wine, which lets a closed request's read run on to the end of the reply.
		Reply trickle = reply(200, pattern(300));
		trickle.piece = 1;
		return trickle;
	}
	if (target == "/in-small-pieces") {
		Reply pieces = reply(200, pattern(300000));
		pieces.piece = 7000;
		return pieces;
	}
	if (target == "/endless-trailers") {
		// 40 MB of trailer lines after a small chunked body.
		Reply trailers = chunked_reply(200, "");
		trailers.start = chunks(pattern(5000), 1000) + "0\r\n";
		trailers.body = "X-Trailer: " + std::string(189, 't') + "\r\n";
		trailers.repeat = 200000;
		trailers.end = "\r\n";
		return trailers;
	}
	if (target == "/refs?service=git-upload-pack")
		return reply(200, "refs");
	if (target.rfind("/status/", 0) == 0)
		return reply(std::stoi(target.substr(8)), target == "/status/204" ? "" : "page");
	if (target == "/hold-head") {
		Reply hold = reply(200, "too late");
		hold.hold_head = true;
		hold.stall_for = stall_for;
		++held;
		return hold;
	}
	if (target == "/stall-in-body") {
		Reply stall = reply(200, pattern(100000));
		stall.stall_after = 30000;
		stall.stall_for = stall_for;
		++held;
		return stall;
	}
	if (target == "/held")
		return reply(200, std::to_string(held.load()));
	return reply(404);
}

// Runs `arguments` in the environment set up by main; its exit status, or -1 when it
// could not run or was stopped at the limit.
int run(const std::vector<std::string> &arguments, std::chrono::seconds limit)
{
	std::vector<char *> argv;
	for (const std::string &argument : arguments)
		argv.push_back(const_cast<char *>(argument.c_str()));
	argv.push_back(nullptr);
	const pid_t child = fork();
	if (child < 0)
		return -1;
	if (child == 0) {
		execv(argv[0], argv.data());
		std::perror(argv[0]);
		_exit(127);
	}
	const auto deadline = std::chrono::steady_clock::now() + limit;
	for (;;) {
		int status = 0;
		if (waitpid(child, &status, WNOHANG) == child)
			return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
		if (std::chrono::steady_clock::now() > deadline) {
			std::fprintf(stderr, "FAIL %s still running after %llds, stopped\n", argv[0],
				     static_cast<long long>(limit.count()));
			kill(child, SIGKILL);
			waitpid(child, &status, 0);
			return -1;
		}
		std::this_thread::sleep_for(50ms);
	}
}

// Debian's Wine keeps the name of its server's socket folder (under TMPDIR) in the
// prefix's file "wineserver", and the first Wine process of a new prefix makes one up.
// Processes that start together on a prefix without it race to write it, and the losers
// exit at once. Named here, for a folder made here, before any Wine process starts,
// there is nothing left to race for.
class WineServerFolder {
public:
	explicit WineServerFolder(const TempFolder &prefix)
	{
		std::string pattern = (std::filesystem::temp_directory_path() / "wine-XXXXXX").string();
		if (!mkdtemp(pattern.data()))
			throw std::runtime_error("cannot create a folder for Wine's server");
		folder = pattern;
		const std::string name_file = prefix.file("wineserver");
		std::ofstream(name_file) << folder.filename().string();
		// Any other mode makes Wine throw the name away and make up its own.
		chmod(name_file.c_str(), S_IRUSR);
	}
	~WineServerFolder()
	{
		std::error_code ignored;
		std::filesystem::remove_all(folder, ignored);
	}
	WineServerFolder(const WineServerFolder &) = delete;
	WineServerFolder &operator=(const WineServerFolder &) = delete;

private:
	std::filesystem::path folder;
};

int failed = 0;

void expect(bool passed, const std::string &what)
{
	if (!passed)
		++failed;
	std::printf("%s %s\n", passed ? "ok  " : "FAIL", what.c_str());
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 4) {
		std::fprintf(stderr, "usage: wine_run <wine> <wineserver> <winhttp_checks.exe>\n");
		return 2;
	}
	const std::string wine = argv[1], wineserver = argv[2], program = argv[3];
	if (access(wine.c_str(), X_OK) != 0 || access(wineserver.c_str(), X_OK) != 0) {
		std::fprintf(stderr, "FAIL no Wine (Debian's wine64): run scripts/install-deps.sh\n");
		return 1;
	}
	// A prefix of its own (some 700 MB, so not kept), no window, no downloads of Wine's
	// add-ons, no proxy of the machine's.
	const TempFolder prefix("vexa-wine-prefix");
	const WineServerFolder server_folder(prefix);
	setenv("WINEPREFIX", prefix.path().c_str(), 1);
	setenv("WINEDEBUG", "-all", 1);
	setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
	for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
				 "ALL_PROXY", "no_proxy"})
		unsetenv(name);

	std::atomic<int> held{0};
	int status = -1;
	std::vector<std::string> requests;
	unsigned port = 0;
	{
		TestServer server([&](const std::string &request) { return answer(request_target(request), held); });
		port = server.port();
		// Held for the whole run, so that nothing else can start listening there meanwhile.
		const RefusingPort refusing;
		const auto started = std::chrono::steady_clock::now();
		status = run({wine, program, server.url(""), std::to_string(refusing.port())}, run_limit);
		std::printf("the program ran for %lld ms\n",
			    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
							   std::chrono::steady_clock::now() - started)
							   .count()));
		requests = server.requests();
	}
	// Wine's server of this prefix would linger for a few seconds after the program; it
	// is gone before its folder and the prefix are removed.
	run({wineserver, "-k"}, 10s);
	run({wineserver, "-w"}, 10s);

	expect(status == 0, "winhttp_checks.exe passed (exit status " + std::to_string(status) + ")");
	const auto reached = [&](const std::string &target) {
		return std::find_if(requests.begin(), requests.end(),
				    [&](const std::string &request) { return request_target(request) == target; });
	};
	const auto found = reached("/refs?service=git-upload-pack");
	const std::string refs = found != requests.end() ? *found : "";
	expect(refs.rfind("GET /refs?service=git-upload-pack HTTP/1.1\r\n", 0) == 0,
	       "a GET with the query in its target");
	expect(refs.find("\r\nUser-Agent: vexa-obs\r\n") != std::string::npos, "the user agent is vexa-obs");
	expect(refs.find("\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n") != std::string::npos,
	       "the URL's own port");
	expect(reached("/over-tls") == requests.end(), "an https request sends nothing to a server without TLS");
	expect(reached("/after-close") == requests.end(), "nothing reaches the server after the close");
	std::printf("%d failed\n", failed);
	return failed == 0 ? 0 : 1;
}
