// The HTTP client on WinHTTP, as a Windows program run under Wine by wine_run against
// the server that wine_run serves (the targets below are the ones it answers). Prints
// one line per check and exits with the number of failed checks.
//   winhttp_checks.exe http://127.0.0.1:<port> <port nothing listens on>

#include "update/http_client.hpp"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr uint64_t cap = 65536;

int failures = 0;

void check(bool passed, const std::string &what, const std::string &detail = "")
{
	if (!passed)
		++failures;
	std::printf("%s %s%s%s\n", passed ? "ok  " : "FAIL", what.c_str(), detail.empty() ? "" : ": ", detail.c_str());
	std::fflush(stdout);
}

// The bytes wine_run serves, in which a lost, doubled or misplaced chunk shows.
std::string pattern(size_t size)
{
	std::string bytes(size, '\0');
	for (size_t i = 0; i < size; ++i)
		bytes[i] = static_cast<char>(i % 251);
	return bytes;
}

// `text` is `reason`, then " (код ", a number and ")".
bool has_code(const std::string &text, const std::string &reason)
{
	const std::string start = reason + " (код ";
	return text.size() > start.size() + 1 && text.compare(0, start.size(), start) == 0 && text.back() == ')' &&
	       text.find_first_not_of("0123456789", start.size()) == text.size() - 1;
}

bool on_wine()
{
	const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
	return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

struct Call {
	bool result = false;
	std::string body = "untouched";
	std::string error;
	std::string detail = "untouched";
	std::chrono::steady_clock::time_point returned;
};

Call get(const std::string &url, uint64_t max_bytes = cap, const std::string &error = "")
{
	Call call;
	call.error = error;
	call.result = http_get(url, call.body, call.error, max_bytes, &call.detail);
	call.returned = std::chrono::steady_clock::now();
	return call;
}

std::string shown(const Call &call)
{
	return std::string(call.result ? "true" : "false") + ", error \"" + call.error + "\", detail \"" + call.detail +
	       "\", " + std::to_string(call.body.size()) + " bytes";
}

void bodies(const std::string &base)
{
	struct Case {
		const char *target;
		size_t size;
		uint64_t max_bytes;
		bool fits;
	};
	const Case cases[] = {
		{"/empty", 0, cap, true},
		{"/exactly-the-cap", cap, cap, true},
		{"/one-byte-more", cap + 1, cap, false},
		{"/in-small-pieces", 300000, 1 << 20, true}, // short reads do not end the body
		{"/chunked-exactly-the-cap", cap, cap, true},
		{"/chunked-one-byte-more", cap + 1, cap, false},
	};
	for (const Case &c : cases) {
		const Call call = get(base + c.target, c.max_bytes, "earlier error");
		if (c.fits)
			check(call.result && call.error == "earlier error" && call.body == pattern(c.size), c.target,
			      shown(call));
		else
			check(!call.result && call.error == "слишком большой ответ" &&
				      call.body.size() <= c.max_bytes && call.body == pattern(call.body.size()) &&
				      call.detail.empty(),
			      c.target, shown(call));
	}
	// WinHTTP bounds the trailers itself (Wine's reads none): the request ends with the
	// body, or refused, and never waits out the 40 MB of them.
	const Call trailers = get(base + "/endless-trailers", 16 << 20);
	check((trailers.result && trailers.body == pattern(5000)) ||
		      (!trailers.result && has_code(trailers.error, "ответ сервера не по протоколу")),
	      "endless trailers end the request", shown(trailers));
	// Every byte up to the cap reaches a caller that needs only the start, and none beyond.
	for (const size_t needed : {size_t(65300), size_t(cap), size_t(0)}) {
		Call call;
		call.result =
			http_get(base + "/pieces-across-the-cap", call.body, call.error, cap, &call.detail,
				 [&](const std::string &received) { return needed && received.size() >= needed; });
		const bool expected =
			needed ? call.result && call.body.size() >= needed && call.body.size() <= cap
			       : !call.result && call.error == "слишком большой ответ" && call.body.size() == cap;
		check(expected && call.body == pattern(call.body.size()),
		      "enough from byte " + std::to_string(needed) + " (0: never) of pieces across the cap",
		      shown(call));
	}
	const Call refs = get(base + "/refs?service=git-upload-pack");
	check(refs.result && refs.body == "refs", "the query goes out in the target", shown(refs));
}

void failures_before_the_body(const std::string &base, const std::string &unused_port)
{
	for (const char *status : {"404", "204"}) {
		const Call call = get(base + "/status/" + status);
		check(!call.result && call.error == std::string("сервер ответил ") + status &&
			      call.body == "untouched" && call.detail.empty(),
		      std::string("status ") + status, shown(call));
	}
	for (const char *url : {"", "not a url", "ftp://127.0.0.1/file"}) {
		const Call call = get(url);
		check(!call.result && has_code(call.error, "неверный адрес") && call.body == "untouched",
		      std::string("not an http URL: \"") + url + "\"", shown(call));
	}
	const Call refused = get("http://127.0.0.1:" + unused_port + "/");
	check(!refused.result && has_code(refused.error, "сервер не ответил"), "nothing listening", shown(refused));
	// The system's words for the code, without the line break that ends them.
	if (on_wine() && refused.detail.empty())
		std::printf("skip nothing listening is explained: Wine's winhttp.dll has no message texts\n");
	else
		check(!refused.detail.empty() && refused.detail.back() != '\n', "nothing listening is explained",
		      shown(refused));
	const Call coded = get(base + "/gzip-chunked", 16 << 20);
	check(!coded.result && coded.error == "ответ сервера не по протоколу (код 12152)" && coded.body == "untouched",
	      "a transfer coding other than chunked is refused", shown(coded));
	const Call content = get(base + "/content-gzip");
	check(!content.result && content.error == "ответ сервера не по протоколу (код 12152)" &&
		      content.body == "untouched",
	      "a content coding nobody asked for is refused", shown(content));
	const Call folded = get(base + "/folded-content-coding");
	check(!folded.result &&
		      folded.error == "ответ сервера не по протоколу: заголовок разбит на строки (код 12152)" &&
		      folded.body == "untouched",
	      "a folded header line is refused", shown(folded));
	Call trickle;
	trickle.result = http_get_within(1000ms, base + "/trickle", trickle.body, trickle.error, cap);
	check(!trickle.result && trickle.error == "обрыв при скачивании (код 12002)",
	      "a trickle is cut when the request's time is up", shown(trickle));
	// The server speaks no TLS, so a request that asks for it never gets a head through.
	const std::string secure = "https" + base.substr(4) + "/over-tls";
	const Call tls = get(secure);
	check(!tls.result && has_code(tls.error, "сервер не ответил"), "https asks for TLS", shown(tls));
}

void close_at_exit(const std::string &base)
{
	Call held, stalled;
	std::thread head_worker([&] { held = get(base + "/hold-head"); });
	std::thread body_worker([&] { stalled = get(base + "/stall-in-body", 16 << 20); });
	// The server counts the replies it holds back; wait until both requests are there.
	bool both_held = false;
	for (int attempt = 0; attempt < 200 && !both_held; ++attempt) {
		std::this_thread::sleep_for(50ms);
		both_held = get(base + "/held").body == "2";
	}
	check(both_held, "both requests reach the server");
	// Time for both clients to settle into waiting.
	std::this_thread::sleep_for(300ms);

	const auto closed = std::chrono::steady_clock::now();
	close_all_requests();
	head_worker.join();
	body_worker.join();
	const auto after = [&](const Call &call) {
		return std::to_string(
			       std::chrono::duration_cast<std::chrono::milliseconds>(call.returned - closed).count()) +
		       " ms after the close";
	};
	// The code of a cancelled step: neither a timeout nor the server's hang-up.
	check(!held.result && held.error == "сервер не ответил (код 12017)" && held.body == "untouched",
	      "close while the head is held back", shown(held));
	check(!stalled.result && stalled.error == "обрыв при скачивании (код 12017)" && stalled.body.size() <= 30000 &&
		      stalled.body == pattern(stalled.body.size()),
	      "close while the body stalls", shown(stalled));
	for (const Call *call : {&held, &stalled}) {
		const std::string what = call == &held ? "the held request" : "the stalled request";
		if (on_wine())
			std::printf("skip %s returns at once: Wine's WinHTTP lets a closed request's pending "
				    "call run on until the server hangs up (%s)\n",
				    what.c_str(), after(*call).c_str());
		else
			check(call->returned - closed < 1000ms, what + " returns at once", after(*call));
	}

	for (int round = 0; round < 2; ++round) {
		const Call refused = get(base + "/after-close", cap, "earlier error");
		check(!refused.result && refused.error == "OBS закрывается" && refused.body == "untouched",
		      "refused after the close, round " + std::to_string(round + 1), shown(refused));
		close_all_requests(); // a second close changes nothing
	}
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 3) {
		std::fprintf(stderr, "usage: winhttp_checks http://127.0.0.1:<port> <unused port>\n");
		return 100;
	}
	const std::string base = argv[1];
	bodies(base);
	failures_before_the_body(base, argv[2]);
	close_at_exit(base); // last: the close is for good
	std::printf("%d failed\n", failures);
	return failures;
}
