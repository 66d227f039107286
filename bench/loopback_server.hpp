#pragma once

// The download figure's other side: a server on 127.0.0.1 that answers every request
// with one reply prepared in memory, and the plain clients it is compared with.

#include <atomic>
#include <string>
#include <thread>

class LoopbackServer {
public:
	// Every GET gets 200 with `body` and its Content-Length, then the connection closes.
	explicit LoopbackServer(const std::string &body);
	~LoopbackServer();
	LoopbackServer(const LoopbackServer &) = delete;
	LoopbackServer &operator=(const LoopbackServer &) = delete;

	std::string url() const;
	unsigned port() const { return listen_port; }

private:
	void serve();

	std::string reply;
	int listener = -1;
	unsigned listen_port = 0;
	std::atomic<bool> stopping{false};
	std::thread acceptor;
};

// A GET read with blocking socket calls straight into `body`, sized once from the
// Content-Length. False on any failure.
bool plain_socket_get(unsigned port, std::string &body);

// The curl tool fetching `url` to the null device; false when it is missing or fails.
bool curl_tool_get(const std::string &url);
