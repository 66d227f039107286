#pragma once

// Small HTTP/1.1 servers on 127.0.0.1 for the tests, plain or with TLS, each request
// answered by a scripted reply; and the certificates for them, made with the openssl
// command. Free of libobs and Qt, so the sanitizer build and the Wine driver use it too.

#include "temp_folder.hpp"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ssl_ctx_st;

// What the server sends for one request.
struct Reply {
	std::string head; // status line and header lines, each ending in "\r\n"; the blank line is added
	std::string body;
	bool hold_head = false;                 // send nothing at all and stall
	size_t stall_after = std::string::npos; // stall once this much of the body is out
	size_t piece = 0;                       // when not 0, the body goes out in pieces of this size, a moment apart
	std::string start;                      // sent once before the first repeat of the body
	size_t repeat = 1;                      // the body goes out this many times over, as one stream
	std::string end;                        // sent once after the last repeat
	bool one_write = false;                 // head and body go out in a single write, to arrive as one
	// How long a stall lasts before the hang-up; release() ends it early and the reply goes on.
	std::chrono::milliseconds stall_for = std::chrono::seconds(60);
};

// A whole reply: the status line, a Content-Length for `body`, then `headers`
// ("Name: value\r\n" each).
Reply reply(int status, const std::string &body = "", const std::string &headers = "");

// A reply whose body comes in chunks of `chunk_size`, with `codings` as its
// Transfer-Encoding and no Content-Length.
Reply chunked_reply(int status, const std::string &body, size_t chunk_size = 65536,
		    const std::string &codings = "chunked");
// `bytes` in chunks of `chunk_size`, without the last chunk of size 0.
std::string chunks(const std::string &bytes, size_t chunk_size);

// A gzip stream about 160 times smaller than the `expanded` zero bytes it inflates to
// (its checksum is not theirs: a client that would notice has expanded them all by then).
std::string gzip_bomb(size_t expanded);

// The request target of a request head: "/path?query".
std::string request_target(const std::string &request);

// A port on 127.0.0.1 that nothing listens on.
unsigned unused_port();

// A port on 127.0.0.1 that refuses every connection while this lives: bound, so that
// nothing else can take it, but never listening.
class RefusingPort {
public:
	RefusingPort();
	~RefusingPort();
	RefusingPort(const RefusingPort &) = delete;
	RefusingPort &operator=(const RefusingPort &) = delete;
	unsigned port() const { return number; }

private:
	int socket_handle = -1;
	unsigned number = 0;
};

struct TlsFiles {
	std::string certificate; // PEM chain
	std::string key;
};

// A test CA and server certificates, all for 127.0.0.1 unless said otherwise.
class TestCertificates {
public:
	TestCertificates();
	std::string ca_bundle() const { return folder.file("ca.pem"); }
	TlsFiles trusted() const { return files("trusted"); }         // signed by the test CA
	TlsFiles self_signed() const { return files("self-signed"); } // signed by no one the client trusts
	TlsFiles wrong_name() const { return files("wrong-name"); }   // signed by the test CA for another host

private:
	TlsFiles files(const std::string &name) const
	{
		return {folder.file(name + ".pem"), folder.file(name + ".key")};
	}
	TempFolder folder{"vexa-certificates"};
};

class TestServer {
public:
	// `request` is the request head as received, request line first. Called on the
	// connection's own thread.
	using Handler = std::function<Reply(const std::string &request)>;

	// Listening at once, on a free port.
	explicit TestServer(Handler handler, const TlsFiles *tls = nullptr);
	// Listening only from listen() on.
	struct NotListening {};
	static constexpr NotListening not_listening{};
	TestServer(Handler handler, NotListening);
	~TestServer();
	TestServer(const TestServer &) = delete;
	TestServer &operator=(const TestServer &) = delete;

	// Listens on `port` (0: a free one) unless it listens already; throws, naming the
	// address, when it cannot.
	void listen(unsigned port = 0);
	// Down: the port refuses connections, then open ones are cut and their handlers'
	// waits end. Requests and counts stay; listen() starts again.
	void stop();
	// Ends the stalls and the handlers' waits in progress.
	void release();
	// For a handler: blocks until release() (true) or stop() (false).
	bool wait_for_release();

	unsigned port() const { return listen_port; }
	// "http://127.0.0.1:<port>" or "https://…", then `target`.
	std::string url(const std::string &target) const;
	size_t connections() const;
	std::vector<std::string> requests() const;
	// Waits until `count` of the requests received pass `which`.
	bool wait_for_requests(size_t count, const std::function<bool(const std::string &request)> &which,
			       std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
	// Waits until `count` replies are stalled.
	bool wait_for_stalls(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20));

private:
	void accept_connections();
	void serve(int socket);
	// True when release() ended the stall.
	bool stall(std::chrono::milliseconds duration);
	bool stopped_within(std::chrono::milliseconds duration);

	Handler handler;
	ssl_ctx_st *tls_context = nullptr;
	int listener = -1;
	unsigned listen_port = 0;

	mutable std::mutex mutex;
	mutable std::condition_variable changed;
	bool stopping = false;
	unsigned releases = 0;
	size_t accepted = 0;
	size_t stalls = 0;
	std::vector<std::string> heads;
	std::vector<int> open_sockets;
	std::vector<std::thread> connection_threads;
	std::thread acceptor;
};
