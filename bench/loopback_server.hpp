#pragma once

// The download figure's other side: a server on 127.0.0.1 that answers every request
// with one reply prepared in memory, and the plain clients it is compared with.

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class LoopbackServer {
public:
	// Every GET gets 200 with `body` and its Content-Length, then the connection closes.
	explicit LoopbackServer(const std::string &body);
	// On `port`: a GET whose request line contains the first of a pair gets its second,
	// the first pair that matches; any other gets 404.
	LoopbackServer(unsigned port, const std::vector<std::pair<std::string, std::string>> &bodies);
	~LoopbackServer();
	LoopbackServer(const LoopbackServer &) = delete;
	LoopbackServer &operator=(const LoopbackServer &) = delete;

	std::string url() const;
	unsigned port() const { return listen_port; }

private:
	void listen_on(unsigned port);
	void serve();
	const std::string &reply_to(const std::string &request_head) const;

	std::vector<std::pair<std::string, std::string>> replies; // request line part, whole reply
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
