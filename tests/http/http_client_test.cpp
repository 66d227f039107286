// The HTTP client against real servers on 127.0.0.1, plain and with TLS. Closing the
// requests is for good in a process; every test case runs in a process of its own.

#include "update/http_client.hpp"

#include "test_server.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr uint64_t cap = 65536;

// Bytes in which a lost, doubled or misplaced chunk shows.
std::string pattern(size_t size)
{
	std::string bytes(size, '\0');
	for (size_t i = 0; i < size; ++i)
		bytes[i] = static_cast<char>(i % 251);
	return bytes;
}

std::string first_line(const std::string &request)
{
	return request.substr(0, request.find("\r\n"));
}

// `text` is `reason`, then " (код ", a number and ")".
testing::AssertionResult has_code(const std::string &text, const std::string &reason)
{
	const std::string start = reason + " (код ";
	const bool shaped = text.size() > start.size() + 1 && text.compare(0, start.size(), start) == 0 &&
			    text.back() == ')' && text.find_first_not_of("0123456789", start.size()) == text.size() - 1;
	if (shaped)
		return testing::AssertionSuccess();
	return testing::AssertionFailure() << "\"" << text << "\" is not \"" << reason << " (код N)\"";
}

struct Call {
	bool result = false;
	std::string body = "untouched";
	std::string error;
	std::string detail = "untouched";
};

Call get(const std::string &url, uint64_t max_bytes = cap, const std::string &error = "")
{
	Call call;
	call.error = error;
	call.result = http_get(url, call.body, call.error, max_bytes, &call.detail);
	return call;
}

bool contains(const std::string &text, const std::string &part)
{
	return text.find(part) != std::string::npos;
}

// Whole milliseconds, as a number that a failed check prints readably.
long long milliseconds(std::chrono::steady_clock::duration duration)
{
	return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

// http_get on a thread of its own, as the update worker calls it.
class Worker {
public:
	explicit Worker(const std::string &url, uint64_t max_bytes = cap)
		: thread([this, url, max_bytes] {
			  call = get(url, max_bytes);
			  returned = std::chrono::steady_clock::now();
		  })
	{
	}
	~Worker()
	{
		if (thread.joinable())
			thread.join();
	}
	const Call &join()
	{
		thread.join();
		return call;
	}
	std::chrono::steady_clock::time_point returned;

private:
	Call call;
	std::thread thread; // last, so that it starts once the rest exists
};

class HttpClient : public testing::Test {
protected:
	void SetUp() override
	{
		// Only what a test sets itself: no proxy of the machine's, the built-in CA bundle.
		for (const char *name :
		     {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "CURL_CA_BUNDLE"})
			unsetenv(name);
	}
};

TEST_F(HttpClient, Status200DeliversTheWholeBodyWithinTheCap)
{
	struct Case {
		const char *target;
		size_t size;
		uint64_t max_bytes;
		size_t piece = 0;
		const char *codings = nullptr; // in chunks with this Transfer-Encoding, or with a Content-Length
		bool fits = true;
	};
	const Case cases[] = {
		{"/empty", 0, cap},
		{"/exactly-the-cap", cap, cap},
		{"/one-byte-more", cap + 1, cap, 0, nullptr, false},
		{"/in-small-pieces", 300000, 1 << 20, 7000}, // short reads do not end the body
		{"/far-beyond-the-cap", 4 << 20, cap, 0, nullptr, false},
		// Without a length announced, the cap is found in the middle of the body.
		{"/chunked-empty", 0, cap, 0, "chunked"},
		{"/chunked-exactly-the-cap", cap, cap, 0, "Chunked"},
		{"/chunked-one-byte-more", cap + 1, cap, 0, "chunked", false},
		{"/chunked-in-small-pieces", 300000, 1 << 20, 7000, "chunked"},
		{"/chunked-far-beyond-the-cap", 20 << 20, 16 << 20, 0, "chunked", false},
	};
	TestServer server([&](const std::string &request) {
		for (const Case &c : cases) {
			if (request_target(request) == c.target) {
				Reply answer = c.codings ? chunked_reply(200, pattern(c.size), 1000, c.codings)
							 : reply(200, pattern(c.size));
				answer.piece = c.piece;
				return answer;
			}
		}
		return reply(404);
	});
	for (const Case &c : cases) {
		SCOPED_TRACE(c.target);
		const Call call = get(server.url(c.target), c.max_bytes, "earlier error");
		if (c.fits) {
			EXPECT_TRUE(call.result);
			EXPECT_EQ(call.body.size(), c.size);
			EXPECT_TRUE(call.body == pattern(c.size));
			EXPECT_EQ(call.error, "earlier error"); // a success leaves it as it was
		} else {
			EXPECT_FALSE(call.result);
			EXPECT_EQ(call.error, "слишком большой ответ");
			// Every byte up to the cap and never one more, not even for a moment; the
			// announced length alone refuses it.
			EXPECT_EQ(call.body.size(), c.codings ? c.max_bytes : 0);
			EXPECT_TRUE(call.body == pattern(call.body.size()));
		}
	}
}

// A caller that needs only the start of a body ends the request once it has it, even
// when the whole is announced beyond the cap; what is held never passes the cap. The cap
// counts bytes: the caller sees every byte up to it, also those of a piece (or a chunk,
// or a TLS record) that crosses it.
TEST_F(HttpClient, EnoughOfTheBodyEndsTheRequestWithinTheCap)
{
	TestCertificates certificates;
	setenv("CURL_CA_BUNDLE", certificates.ca_bundle().c_str(), 1);
	const TlsFiles trusted = certificates.trusted();
	const std::string large = pattern(4 << 20);
	const auto answer = [&](const std::string &request) {
		Reply answer =
			request_target(request) == "/chunked" ? chunked_reply(200, large, 1000) : reply(200, large);
		answer.piece = 7000; // the piece from 63000 to 70000 crosses the cap
		return answer;
	};
	TestServer plain(answer), secure(answer, &trusted);
	struct Case {
		const char *target;
		size_t needed; // the body is enough from this size on; 0: never
	};
	const Case cases[] = {
		{"/announced", 20000}, {"/chunked", 20000}, {"/announced", 65300}, {"/chunked", 65300},
		{"/announced", cap},   {"/chunked", cap},   {"/announced", 0},     {"/chunked", 0},
	};
	for (const TestServer *server : {&plain, &secure}) {
		for (const Case &c : cases) {
			SCOPED_TRACE(std::string(server == &secure ? "TLS " : "plain ") + c.target + ", " +
				     std::to_string(c.needed));
			size_t asked = 0;
			Call call;
			call.result = http_get(server->url(c.target), call.body, call.error, cap, &call.detail,
					       [&](const std::string &received) {
						       ++asked;
						       EXPECT_LE(received.size(), cap);
						       return c.needed && received.size() >= c.needed;
					       });
			EXPECT_GT(asked, 0u);
			EXPECT_LE(call.body.size(), cap);
			EXPECT_TRUE(call.body == pattern(call.body.size()));
			if (c.needed) {
				EXPECT_TRUE(call.result) << call.error;
				EXPECT_GE(call.body.size(), c.needed);
			} else {
				EXPECT_FALSE(call.result);
				EXPECT_EQ(call.error, "слишком большой ответ");
				EXPECT_EQ(call.body.size(), cap);
			}
		}
	}
}

// The caller is told how much of the body has come, piece by piece, and of how much when
// the server announced it; a length announced beyond the cap is still refused unseen.
TEST_F(HttpClient, ProgressFollowsTheBodyAndTheAnnouncedLength)
{
	const std::string body = pattern(300000);
	TestServer server([&](const std::string &request) {
		const std::string target = request_target(request);
		Reply answer = target == "/chunked"     ? chunked_reply(200, body, 1000)
			       : target == "/too-large" ? reply(200, pattern(cap + 1))
							: reply(200, body);
		answer.piece = 7000;
		return answer;
	});
	struct Case {
		const char *target;
		std::optional<uint64_t> announced;
		bool fits;
	};
	for (const Case &c : {Case{"/announced", body.size(), true}, Case{"/chunked", std::nullopt, true},
			      Case{"/too-large", cap + 1, false}}) {
		SCOPED_TRACE(c.target);
		std::vector<uint64_t> reports;
		Call call;
		call.result =
			http_get(server.url(c.target), call.body, call.error, c.fits ? 1 << 20 : cap, &call.detail,
				 nullptr, [&](uint64_t received, std::optional<uint64_t> announced) {
					 reports.push_back(received);
					 EXPECT_EQ(announced, c.announced);
				 });
		if (!c.fits) {
			EXPECT_FALSE(call.result);
			EXPECT_EQ(call.error, "слишком большой ответ");
			EXPECT_TRUE(reports.empty());
			continue;
		}
		EXPECT_TRUE(call.result) << call.error;
		ASSERT_GE(reports.size(), 2u) << "the body came in 7000-byte pieces";
		EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
		EXPECT_GT(reports.front(), 0u);
		EXPECT_EQ(reports.back(), body.size());
	}
}

TEST_F(HttpClient, RefusesTransferCodingsOtherThanChunked)
{
	// 256 MiB of zeros in 1.7 MB: decoded, they would pass either cap many times over.
	const std::string bomb = gzip_bomb(256 << 20);
	TestServer server([&](const std::string &request) {
		const std::string target = request_target(request);
		if (target == "/gzip-chunked")
			return chunked_reply(200, bomb, 65536, "gzip, chunked");
		if (target == "/gzip-then-chunked") {
			Reply answer = chunked_reply(200, bomb, 65536, "gzip");
			answer.head += "Transfer-Encoding: chunked\r\n";
			return answer;
		}
		Reply answer; // no length: the body ends with the connection
		answer.head = "HTTP/1.1 200 Test\r\nConnection: close\r\nTransfer-Encoding: " +
			      std::string(target == "/deflate" ? "deflate" : "gzip") + "\r\n";
		answer.body = bomb;
		return answer;
	});
	for (const char *target : {"/gzip-chunked", "/gzip-then-chunked", "/gzip", "/deflate"}) {
		for (uint64_t max_bytes : {uint64_t(65536), uint64_t(16777216)}) {
			SCOPED_TRACE(std::string(target) + ", cap " + std::to_string(max_bytes));
			const Call call = get(server.url(target), max_bytes);
			EXPECT_FALSE(call.result);
			EXPECT_EQ(call.error, "ответ сервера не по протоколу (код 61)");
			EXPECT_EQ(call.body, "untouched");
		}
	}
}

// libcurl keeps every trailer line it is given: a server that sends them without end
// would grow the process without bound, whatever the cap of the body.
TEST_F(HttpClient, EndlessTrailersEndTheRequest)
{
	TestServer server([](const std::string &request) {
		Reply answer = chunked_reply(200, "");
		const bool at_once = request_target(request) == "/right-after-the-head";
		answer.start = at_once ? "0\r\n" : chunks(pattern(5000), 1000) + "0\r\n";
		// 40 MB of trailers, which the request must not wait out.
		answer.body = "X-Trailer: " + std::string(189, 't') + "\r\n";
		answer.repeat = 200000;
		answer.end = "\r\n";
		return answer;
	});
	for (const char *target : {"/after-a-body", "/right-after-the-head"}) {
		for (uint64_t max_bytes : {uint64_t(65536), uint64_t(16777216)}) {
			SCOPED_TRACE(std::string(target) + ", cap " + std::to_string(max_bytes));
			const Call call = get(server.url(target), max_bytes);
			EXPECT_FALSE(call.result);
			EXPECT_TRUE(has_code(call.error, "ответ сервера не по протоколу"));
			EXPECT_TRUE(contains(call.detail, "trailer")) << call.detail;
		}
	}
	// A few trailer lines, as HTTP allows them, are taken; the budget is each response's
	// own, so trailers on both sides of a redirect that together pass it are taken too.
	const auto trailers = [](size_t bytes) {
		std::string lines;
		while (lines.size() < bytes)
			lines += "X-Trailer: " + std::string(88, 't') + "\r\n";
		return lines;
	};
	TestServer polite([&](const std::string &request) {
		const bool moved = request_target(request) == "/moved";
		Reply answer = chunked_reply(moved ? 302 : 200, "");
		if (moved)
			answer.head += "Location: /\r\n";
		answer.body = chunks("body", 2) + "0\r\n" + (moved ? trailers(6000) : trailers(4000)) + "\r\n";
		answer.one_write = true; // the redirect's trailers arrive with its head
		return answer;
	});
	for (const char *target : {"/", "/moved"}) {
		SCOPED_TRACE(target);
		const Call call = get(polite.url(target));
		EXPECT_TRUE(call.result) << call.error << " — " << call.detail;
		EXPECT_EQ(call.body, "body");
	}
}

// Answers that came but that HTTP, or the client's bounds, do not allow: their reason
// must not say that the server did not answer.
TEST_F(HttpClient, RefusedAnswersHaveAReasonOfTheirOwn)
{
	const std::string long_header = "X-Long: " + std::string(200 * 1024, 'h') + "\r\n";
	TestServer server([&](const std::string &request) {
		const std::string target = request_target(request);
		Reply answer;
		if (target == "/bad-status-line")
			answer.head = "HTTP/1.1 20 OK\r\nContent-Length: 2\r\n";
		else if (target == "/no-http")
			answer.head = "SSH-2.0-OpenSSH\r\n";
		else if (target == "/bad-length")
			answer.head = "HTTP/1.1 200 OK\r\nContent-Length: -2\r\n";
		else if (target == "/many-headers") {
			answer.head = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n";
			for (int line = 0; line < 2000; ++line)
				answer.head +=
					"X-Many-" + std::to_string(line) + ": " + std::string(1000, 'm') + "\r\n";
		} else if (target == "/bad-chunk-length") {
			answer = chunked_reply(200, "");
			answer.body = "zz\r\nok\r\n0\r\n\r\n";
			return answer;
		} else if (target == "/long-header")
			answer.head = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n" + long_header;
		else if (target == "/bad-location")
			answer.head = "HTTP/1.1 302 Found\r\nContent-Length: 2\r\nLocation: http://[::1\r\n";
		else if (target == "/to-ftp")
			answer.head = "HTTP/1.1 302 Found\r\nContent-Length: 2\r\nLocation: ftp://127.0.0.1/x\r\n";
		answer.head += "Connection: close\r\n";
		answer.body = "ok";
		return answer;
	});
	struct Case {
		const char *target;
		unsigned code;      // libcurl's
		const char *detail; // a part of it
	};
	const Case cases[] = {
		{"/bad-status-line", 1, "response code"},
		{"/no-http", 1, "HTTP/0.9"},
		{"/bad-length", 8, "Content-Length"},
		{"/many-headers", 56, "response headers"},
		{"/bad-chunk-length", 56, "chunked-encoding"},
		{"/long-header", 27, "header line over libcurl's limit"},
		{"/bad-location", 22, "redirect to a bad address"},
		{"/to-ftp", 1, "ftp"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.target);
		const Call call = get(server.url(c.target));
		EXPECT_FALSE(call.result);
		EXPECT_EQ(call.error, "ответ сервера не по протоколу (код " + std::to_string(c.code) + ")");
		EXPECT_TRUE(contains(call.detail, c.detail)) << call.detail;
		EXPECT_FALSE(contains(call.detail, "Out of memory")) << call.detail;
	}
}

// A line of the head that continues the one before it (obsolete line folding) is read
// one way here and another by whatever unfolds it: "identity" then " gzip" is not identity.
TEST_F(HttpClient, FoldedHeaderLinesAreRefused)
{
	struct Case {
		const char *target;
		const char *head;
	};
	const Case cases[] = {
		{"/content-coding", "HTTP/1.1 200 OK\r\nContent-Encoding: identity\r\n  gzip\r\n"},
		{"/tab", "HTTP/1.1 200 OK\r\nX-Note: a\r\n\tb\r\n"},
		{"/white-space-only", "HTTP/1.1 200 OK\r\nX-Note: a\r\n \t\r\n"},
		{"/before-the-first-header", "HTTP/1.1 200 OK\r\n X-Note: a\r\n"},
		{"/redirect", "HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\n /more\r\n"},
		{"/status-404", "HTTP/1.1 404 Not Found\r\nX-Note: a\r\n b\r\n"},
	};
	TestServer server([&](const std::string &request) {
		for (const Case &c : cases) {
			if (request_target(request) == c.target) {
				Reply answer;
				answer.head = std::string(c.head) + "Content-Length: 2\r\n";
				answer.body = "ok";
				return answer;
			}
		}
		return reply(200, "followed");
	});
	for (const Case &c : cases) {
		SCOPED_TRACE(c.target);
		const Call call = get(server.url(c.target));
		EXPECT_FALSE(call.result);
		EXPECT_EQ(call.error, "ответ сервера не по протоколу: заголовок разбит на строки (код 8)");
		EXPECT_TRUE(contains(call.detail, "obsolete line folding")) << call.detail;
		EXPECT_EQ(call.body, "untouched");
	}
	EXPECT_EQ(server.requests().size(), std::size(cases)) << "no redirect is followed";
}

TEST_F(HttpClient, EveryStatusBut200FailsAndLeavesTheBody)
{
	TestServer server([](const std::string &request) {
		const int status = std::stoi(request_target(request).substr(1));
		return reply(status, status == 204 ? "" : "page of " + std::to_string(status));
	});
	for (int status : {404, 204, 206, 302, 500}) { // the 302 names no Location
		SCOPED_TRACE(status);
		const Call call = get(server.url("/" + std::to_string(status)));
		EXPECT_FALSE(call.result);
		EXPECT_EQ(call.error, "сервер ответил " + std::to_string(status));
		EXPECT_EQ(call.body, "untouched");
	}
}

TEST_F(HttpClient, SendsOnePlainGetWithTheQueryInTheTarget)
{
	TestServer server([&](const std::string &) { return reply(200, "advertisement"); });
	const Call call = get(server.url("/git/vexa/vexa-data/info/refs?service=git-upload-pack"));
	ASSERT_TRUE(call.result) << call.error;
	EXPECT_EQ(call.body, "advertisement");

	ASSERT_EQ(server.requests().size(), 1u);
	const std::string request = server.requests()[0];
	EXPECT_EQ(first_line(request), "GET /git/vexa/vexa-data/info/refs?service=git-upload-pack HTTP/1.1");
	// The URL's own port: the server's is not the default one.
	EXPECT_NE(request.find("\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"), std::string::npos);
	EXPECT_NE(request.find("\r\nUser-Agent: vexa-obs\r\n"), std::string::npos);
	EXPECT_EQ(request.find("Accept-Encoding"), std::string::npos);
}

TEST_F(HttpClient, TakesTheProxyFromTheEnvironment)
{
	TestServer proxy([](const std::string &request) {
		return first_line(request).rfind("CONNECT", 0) == 0 ? reply(403) : reply(200, "through the proxy");
	});
	setenv("http_proxy", proxy.url("").c_str(), 1);
	setenv("https_proxy", proxy.url("").c_str(), 1);

	const Call plain = get("http://vexa.invalid/info/refs?service=git-upload-pack");
	EXPECT_TRUE(plain.result) << plain.error;
	EXPECT_EQ(plain.body, "through the proxy");
	// An https URL without a port asks the proxy for a tunnel to 443.
	const Call secure = get("https://vexa.invalid/archive.zip");
	EXPECT_FALSE(secure.result);
	EXPECT_TRUE(has_code(secure.error, "сервер не ответил"));

	const std::vector<std::string> requests = proxy.requests();
	ASSERT_EQ(requests.size(), 2u);
	EXPECT_EQ(first_line(requests[0]), "GET http://vexa.invalid/info/refs?service=git-upload-pack HTTP/1.1");
	EXPECT_EQ(first_line(requests[1]), "CONNECT vexa.invalid:443 HTTP/1.1");
}

TEST_F(HttpClient, HttpsIsVerifiedAndHttpStaysPlain)
{
	TestCertificates certificates;
	setenv("CURL_CA_BUNDLE", certificates.ca_bundle().c_str(), 1);
	const auto answer = [](const std::string &) {
		return reply(200, "hello");
	};
	const TlsFiles trusted = certificates.trusted(), self_signed = certificates.self_signed(),
		       wrong_name = certificates.wrong_name();
	TestServer secure(answer, &trusted), untrusted(answer, &self_signed), misnamed(answer, &wrong_name),
		plain(answer);
	const auto at = [](const char *scheme, const TestServer &server) {
		return std::string(scheme) + "://127.0.0.1:" + std::to_string(server.port()) + "/";
	};

	struct Case {
		const char *what;
		std::string url;
		const char *error;     // none: success
		bool any_code = false; // the code depends on how the server's hang-up arrives
	};
	const RefusingPort refusing;
	const Case cases[] = {
		{"https, certificate from the trusted CA", secure.url("/"), nullptr},
		{"http, no TLS", plain.url("/"), nullptr},
		{"certificate signed by no one trusted", untrusted.url("/"), "сервер не ответил (код 60)"},
		{"certificate for another host", misnamed.url("/"), "сервер не ответил (код 60)"},
		{"https to a server without TLS", at("https", plain), "сервер не ответил (код 35)"},
		{"http to a server with TLS", at("http", secure), "сервер не ответил", true},
		{"nothing listening", "http://127.0.0.1:" + std::to_string(refusing.port()) + "/",
		 "сервер не ответил (код 7)"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		const Call call = get(c.url);
		EXPECT_EQ(call.result, c.error == nullptr);
		if (c.any_code)
			EXPECT_TRUE(has_code(call.error, c.error));
		else
			EXPECT_EQ(call.error, c.error ? c.error : "");
		EXPECT_EQ(call.body, c.error ? "untouched" : "hello");
	}
	EXPECT_TRUE(untrusted.requests().empty());
	EXPECT_TRUE(misnamed.requests().empty());
}

TEST_F(HttpClient, FollowsUpToFiveRedirectsButNeverFromHttpsToHttp)
{
	TestCertificates certificates;
	setenv("CURL_CA_BUNDLE", certificates.ca_bundle().c_str(), 1);
	// "/hop/N" sends on to "/hop/N-1" with a body of its own, "/hop/0" is the end, and
	// "/to?<url>" sends on to <url>.
	const auto hops = [](const std::string &request) {
		const std::string target = request_target(request);
		if (target.rfind("/to?", 0) == 0)
			return reply(302, "moved", "Location: " + target.substr(4) + "\r\n");
		const int hop = std::stoi(target.substr(5));
		if (hop == 0)
			return reply(200, "arrived");
		const int statuses[] = {301, 302, 303, 307, 308};
		return reply(statuses[hop % 5], "moved", "Location: /hop/" + std::to_string(hop - 1) + "\r\n");
	};
	const TlsFiles trusted = certificates.trusted();
	TestServer plain(hops), secure(hops, &trusted);

	struct Case {
		const char *what;
		std::string url;
		const char *error; // none: success
		size_t plain_requests;
	};
	const Case cases[] = {
		{"five redirects", plain.url("/hop/5"), nullptr, 6},
		{"six redirects", plain.url("/hop/6"), "ответ сервера не по протоколу (код 47)", 6},
		{"http to https", plain.url("/to?" + secure.url("/hop/1")), nullptr, 1},
		{"https to http", secure.url("/to?" + plain.url("/hop/0")), "ответ сервера не по протоколу (код 1)", 0},
		{"http to https and back", plain.url("/to?" + secure.url("/to?" + plain.url("/hop/0"))),
		 "ответ сервера не по протоколу (код 1)", 1},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		const size_t plain_before = plain.requests().size();
		const Call call = get(c.url);
		EXPECT_EQ(call.result, c.error == nullptr);
		EXPECT_EQ(call.error, c.error ? c.error : "");
		EXPECT_EQ(call.body, c.error ? "untouched" : "arrived"); // never a redirect's own body
		EXPECT_EQ(plain.requests().size() - plain_before, c.plain_requests);
	}
}

TEST_F(HttpClient, TextThatIsNoHttpUrlFailsAtTheSplit)
{
	for (const char *url : {"", "not a url", "127.0.0.1/refs", "ftp://127.0.0.1/file", "file:///etc/hostname",
				"http://", "https://127.0.0.1:99999/"}) {
		SCOPED_TRACE(url);
		const Call call = get(url);
		EXPECT_FALSE(call.result);
		EXPECT_TRUE(has_code(call.error, "неверный адрес"));
		EXPECT_EQ(call.body, "untouched");
	}
}

TEST_F(HttpClient, CloseAbortsRequestsWaitingForTheHead)
{
	TestServer server([](const std::string &) {
		Reply answer = reply(200, "too late");
		answer.hold_head = true;
		return answer;
	});
	Worker first(server.url("/info/refs")), second(server.url("/archive.zip"));
	ASSERT_TRUE(server.wait_for_stalls(2));
	// Time for both clients to settle into waiting.
	std::this_thread::sleep_for(300ms);

	const auto closed = std::chrono::steady_clock::now();
	close_all_requests();
	for (Worker *worker : {&first, &second}) {
		const Call &call = worker->join();
		EXPECT_FALSE(call.result);
		EXPECT_EQ(call.error, "сервер не ответил (код 42)");
		EXPECT_EQ(call.body, "untouched");
		// Woken at once: no wait for a poll to time out, nor for the server's minute.
		EXPECT_LT(milliseconds(worker->returned - closed), 500);
	}
}

TEST_F(HttpClient, CloseAbortsARequestStalledInTheBody)
{
	TestServer server([](const std::string &) {
		Reply answer = reply(200, pattern(100000));
		answer.stall_after = 30000;
		return answer;
	});
	Worker worker(server.url("/archive.zip"), 16 << 20);
	ASSERT_TRUE(server.wait_for_stalls(1));
	// Time for the client to take in what was sent and wait for more.
	std::this_thread::sleep_for(300ms);

	const auto closed = std::chrono::steady_clock::now();
	close_all_requests();
	const Call &call = worker.join();
	EXPECT_FALSE(call.result);
	EXPECT_EQ(call.error, "обрыв при скачивании (код 42)");
	EXPECT_TRUE(call.body == pattern(30000));
	EXPECT_LT(milliseconds(worker.returned - closed), 500);
}

TEST_F(HttpClient, CloseAbortsARequestAmidAFloodOfTinyChunks)
{
	// Without end, as fast as the loopback takes it, and costly to take apart.
	TestServer server([](const std::string &) {
		Reply answer = chunked_reply(200, "");
		answer.body = chunks(std::string(4096, 'x'), 1);
		answer.repeat = size_t(1) << 40;
		return answer;
	});
	Worker worker(server.url("/archive.zip"), uint64_t(1) << 32);
	ASSERT_TRUE(server.wait_for_requests(1, [](const std::string &) { return true; }));
	std::this_thread::sleep_for(300ms);

	const auto closed = std::chrono::steady_clock::now();
	close_all_requests();
	const Call &call = worker.join();
	EXPECT_FALSE(call.result);
	EXPECT_EQ(call.error, "обрыв при скачивании (код 42)");
	EXPECT_FALSE(call.body.empty());
	EXPECT_EQ(call.body.find_first_not_of('x'), std::string::npos);
	EXPECT_LT(milliseconds(worker.returned - closed), 500);
}

TEST_F(HttpClient, ARequestEndsWhenItsTimeIsUpHoweverSlowlyTheServerSends)
{
	TestServer server([](const std::string &request) {
		if (request_target(request) == "/holds-the-head") {
			Reply answer = reply(200, "too late");
			answer.hold_head = true;
			return answer;
		}
		// 50 bytes a second: each wait is short, the whole would take half an hour.
		Reply answer = reply(200, pattern(100000));
		answer.piece = 1;
		return answer;
	});
	struct Case {
		const char *target;
		const char *error;
	};
	for (const Case &c : {Case{"/holds-the-head", "сервер не ответил (код 28)"},
			      Case{"/trickles", "обрыв при скачивании (код 28)"}}) {
		SCOPED_TRACE(c.target);
		Call call;
		const auto started = std::chrono::steady_clock::now();
		call.result =
			http_get_within(1000ms, server.url(c.target), call.body, call.error, 1 << 20, &call.detail);
		const long long took = milliseconds(std::chrono::steady_clock::now() - started);
		EXPECT_FALSE(call.result);
		EXPECT_EQ(call.error, c.error);
		EXPECT_TRUE(contains(call.detail, "timed out")) << call.detail;
		EXPECT_GE(took, 900);
		EXPECT_LT(took, 5000);
	}
}

TEST_F(HttpClient, DetailExplainsExactlyTheFailuresThatCarryACode)
{
	TestServer server([](const std::string &request) {
		const std::string target = request_target(request);
		if (target == "/missing")
			return reply(404, "no such page");
		if (target == "/gzip")
			return chunked_reply(200, gzip_bomb(1 << 20), 65536, "gzip, chunked");
		// Asked for by no one, and no more the content than a transfer coding is.
		if (target == "/content-gzip")
			return reply(200, "\x1f\x8b\x08 not really gzip", "Content-Encoding: gzip\r\n");
		if (target == "/content-identity")
			return reply(200, pattern(10), "Content-Encoding: identity\r\n");
		if (target == "/missing-gzip")
			return reply(404, "\x1f\x8b\x08 not really gzip", "Content-Encoding: gzip\r\n");
		return reply(200, pattern(target == "/large" ? cap + 1 : 10));
	});
	struct Case {
		const char *what;
		std::string url;
		const char *error;  // none: success
		const char *detail; // a part of it; none: empty
	};
	const RefusingPort refusing;
	const Case cases[] = {
		{"success", server.url("/small"), nullptr, nullptr},
		{"nothing listening", "http://127.0.0.1:" + std::to_string(refusing.port()) + "/",
		 "сервер не ответил (код 7)", "Failed to connect to 127.0.0.1"},
		{"not an http URL", "ftp://127.0.0.1/file", "неверный адрес (код 5)", "Unsupported URL scheme"},
		{"a transfer coding", server.url("/gzip"), "ответ сервера не по протоколу (код 61)",
		 "Transfer-Encoding"},
		{"a content coding", server.url("/content-gzip"), "ответ сервера не по протоколу (код 61)",
		 "a content coding not asked for: gzip"},
		{"the identity content coding", server.url("/content-identity"), nullptr, nullptr},
		{"status 404", server.url("/missing"), "сервер ответил 404", nullptr},
		{"status 404 in a content coding", server.url("/missing-gzip"), "сервер ответил 404", nullptr},
		{"over the cap", server.url("/large"), "слишком большой ответ", nullptr},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		const Call call = get(c.url);
		EXPECT_EQ(call.result, c.error == nullptr);
		EXPECT_EQ(call.error, c.error ? c.error : "");
		if (!c.error)
			EXPECT_EQ(call.detail, "untouched");
		else if (c.detail)
			EXPECT_TRUE(contains(call.detail, c.detail)) << call.detail;
		else
			EXPECT_EQ(call.detail, "");
		EXPECT_TRUE(call.detail.empty() || call.detail.back() != '\n');
	}
}

TEST_F(HttpClient, AfterCloseEveryCallIsRefusedWithoutReachingTheServer)
{
	TestServer server([](const std::string &) { return reply(200, "never"); });
	close_all_requests(); // with no request open
	for (int round = 0; round < 2; ++round) {
		SCOPED_TRACE(round);
		const Call call = get(server.url("/info/refs"), cap, "earlier error");
		EXPECT_FALSE(call.result);
		EXPECT_EQ(call.error, "OBS закрывается");
		EXPECT_EQ(call.detail, ""); // no code, nothing to explain
		EXPECT_EQ(call.body, "untouched");
		close_all_requests(); // a second close changes nothing
	}
	EXPECT_EQ(server.connections(), 0u);
}

TEST_F(HttpClient, CloseAmidCallsOnManyThreadsEndsEachOfThemCleanly)
{
	TestServer server([](const std::string &) {
		Reply answer = reply(200, pattern(200000));
		answer.piece = 20000;
		return answer;
	});
	std::vector<std::vector<Call>> calls(4);
	std::vector<std::thread> threads;
	for (std::vector<Call> &mine : calls) {
		threads.emplace_back([&] {
			do
				mine.push_back(get(server.url("/archive.zip"), 1 << 20));
			while (mine.back().error != "OBS закрывается");
		});
	}
	std::this_thread::sleep_for(300ms);
	close_all_requests();
	for (std::thread &thread : threads)
		thread.join();

	for (const std::vector<Call> &mine : calls) {
		for (const Call &call : mine) {
			if (call.result)
				EXPECT_TRUE(call.body == pattern(200000));
			else
				EXPECT_TRUE(call.error == "OBS закрывается" ||
					    call.error == "сервер не ответил (код 42)" ||
					    call.error == "обрыв при скачивании (код 42)")
					<< call.error;
		}
	}
}

// A name server that never answers: run again in a network namespace of its own (as
// root), whose resolv.conf names a socket on its loopback that takes every query in.
constexpr const char *inside_namespace = "VEXA_TEST_SWALLOWING_RESOLVER";

int run_in_namespace(const std::string &test_name)
{
	char self[PATH_MAX] = {};
	if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
		return -1;
	const pid_t child = fork();
	if (child == 0) {
		setenv(inside_namespace, "1", 1);
		setenv("QT_QPA_PLATFORM", "offscreen", 1);
		const std::string filter = "--gtest_filter=" + test_name;
		execlp("unshare", "unshare", "--net", "--mount", self, filter.c_str(), static_cast<char *>(nullptr));
		std::perror("unshare");
		_exit(127);
	}
	int status = 0;
	if (child < 0 || waitpid(child, &status, 0) != child)
		return -1;
	return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool bring_loopback_up()
{
	const int fd = socket(AF_INET, SOCK_DGRAM, 0);
	ifreq request{};
	std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
	const bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
			(request.ifr_flags |= IFF_UP, ioctl(fd, SIOCSIFFLAGS, &request) == 0);
	if (fd >= 0)
		close(fd);
	return up;
}

TEST_F(HttpClient, CloseDoesNotWaitForAStalledNameLookup)
{
	if (!std::getenv(inside_namespace)) {
		if (geteuid() != 0)
			GTEST_SKIP() << "needs root: the name server that never answers lives in a network namespace "
					"of its own (unshare --net --mount)";
		EXPECT_EQ(run_in_namespace("HttpClient.CloseDoesNotWaitForAStalledNameLookup"), 0);
		return;
	}

	ASSERT_TRUE(bring_loopback_up());
	const int resolver = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	sockaddr_in address{};
	address.sin_family = AF_INET;
	address.sin_port = htons(53);
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	ASSERT_EQ(bind(resolver, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
	const std::string configuration = testing::TempDir() + "vexa-resolv.conf";
	std::ofstream(configuration) << "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n";
	ASSERT_EQ(mount(configuration.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr), 0);

	Worker worker("http://vexa-data.test/info/refs?service=git-upload-pack");
	pollfd query{resolver, POLLIN, 0};
	ASSERT_EQ(poll(&query, 1, 20000), 1) << "no name lookup reached the resolver";
	std::this_thread::sleep_for(100ms);

	const auto closed = std::chrono::steady_clock::now();
	close_all_requests();
	const Call &call = worker.join();
	EXPECT_FALSE(call.result);
	EXPECT_EQ(call.error, "сервер не ответил (код 42)");
	EXPECT_LT(milliseconds(worker.returned - closed), 500);
	close(resolver);
}

} // namespace
