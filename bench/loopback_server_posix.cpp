#include "loopback_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char **environ;

namespace {

sockaddr_in loopback(unsigned port)
{
	sockaddr_in address{};
	address.sin_family = AF_INET;
	address.sin_port = htons(static_cast<uint16_t>(port));
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	return address;
}

// One send may take only part of the data, so the loop moves on by what went out. MSG_NOSIGNAL
// turns a peer that has closed into an error return; otherwise SIGPIPE could end the process.
bool send_all(int socket, const char *data, size_t size)
{
	while (size > 0) {
		const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
		if (sent <= 0)
			return false;
		data += sent;
		size -= static_cast<size_t>(sent);
	}
	return true;
}

std::string reply_of(const std::string &body)
{
	return "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nContent-Length: " + std::to_string(body.size()) +
	       "\r\nConnection: close\r\n\r\n" + body;
}

const std::string not_found = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// Reads up to the blank line after the request head; the request has no body.
bool read_request_head(int socket, std::string &head)
{
	char buffer[4096];
	while (head.find("\r\n\r\n") == std::string::npos) {
		const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
		if (got <= 0)
			return false;
		head.append(buffer, static_cast<size_t>(got));
	}
	return true;
}

} // namespace

LoopbackServer::LoopbackServer(const std::string &body) : replies{{"", reply_of(body)}}
{
	listen_on(0);
}

LoopbackServer::LoopbackServer(unsigned port, const std::vector<std::pair<std::string, std::string>> &bodies)
{
	for (const auto &[part, body] : bodies)
		replies.emplace_back(part, reply_of(body));
	listen_on(port);
}

void LoopbackServer::listen_on(unsigned port)
{
	listener = ::socket(AF_INET, SOCK_STREAM, 0);
	const int on = 1;
	::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
	sockaddr_in address = loopback(port);
	if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
	    ::listen(listener, 16) != 0)
		throw std::runtime_error("loopback server: cannot listen");
	// Port 0 lets the system choose a free port, so the real one is read back from the socket for
	// url() and port().
	socklen_t length = sizeof address;
	::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
	listen_port = ntohs(address.sin_port);
	// Started last: serve uses the listener and the replies at once.
	acceptor = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer()
{
	stopping = true;
	::shutdown(listener, SHUT_RDWR);
	::close(listener);
	// Waits for serve to return, since it uses this object's members until then.
	acceptor.join();
}

std::string LoopbackServer::url() const
{
	return "http://127.0.0.1:" + std::to_string(listen_port) + "/archive/main.zip";
}

void LoopbackServer::serve()
{
	while (!stopping) {
		const int connection = ::accept(listener, nullptr, nullptr);
		if (connection < 0)
			return;
		// One client at a time is all the figures need; the reply leaves in one send loop.
		std::string head;
		if (read_request_head(connection, head)) {
			const std::string &reply = reply_to(head);
			send_all(connection, reply.data(), reply.size());
		}
		::close(connection);
	}
}

const std::string &LoopbackServer::reply_to(const std::string &request_head) const
{
	// Only the request line is searched, so text in a later header such as Host cannot select a
	// reply.
	const std::string request_line = request_head.substr(0, request_head.find("\r\n"));
	for (const auto &[part, reply] : replies)
		if (request_line.find(part) != std::string::npos)
			return reply;
	return not_found;
}

bool plain_socket_get(unsigned port, std::string &body)
{
	const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
	if (socket < 0)
		return false;
	sockaddr_in address = loopback(port);
	const std::string request = "GET /archive/main.zip HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
				    "\r\nConnection: close\r\n\r\n";
	bool ok = ::connect(socket, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
		  send_all(socket, request.data(), request.size());

	// The head into a small buffer; the body then straight into its final place.
	char head[8192];
	size_t head_size = 0;
	size_t head_end = std::string::npos;
	// A head that fills the buffer without its blank line ends the loop with head_end unset, which
	// counts as a failure below.
	while (ok && head_end == std::string::npos && head_size < sizeof head) {
		const ssize_t got = ::recv(socket, head + head_size, sizeof head - head_size, 0);
		ok = got > 0;
		if (ok) {
			head_size += static_cast<size_t>(got);
			head_end = std::string_view(head, head_size).find("\r\n\r\n");
		}
	}
	size_t length = 0;
	if (ok && head_end != std::string::npos) {
		const std::string_view head_text(head, head_end);
		const size_t field = head_text.find("Content-Length: ");
		ok = field != std::string_view::npos;
		// "Content-Length: " is 16 characters long. The number stops at the line end still inside
		// the buffer, so no terminating zero is needed.
		if (ok)
			length = std::strtoull(head + field + 16, nullptr, 10);
	} else {
		ok = false;
	}
	if (ok) {
		body.clear();
		body.resize(length);
		// The last read may have brought body bytes along: with head_end 90 and head_size 1094,
		// 1094 - 90 - 4 = 1000 of them. The minimum keeps surplus bytes from running past the
		// body.
		const size_t already = std::min(length, head_size - head_end - 4);
		std::memcpy(body.data(), head + head_end + 4, already);
		for (size_t done = already; ok && done < length;) {
			const ssize_t got = ::recv(socket, body.data() + done, length - done, 0);
			ok = got > 0;
			done += ok ? static_cast<size_t>(got) : 0;
		}
	}
	::close(socket);
	return ok;
}

bool curl_tool_get(const std::string &url)
{
	const char *arguments[] = {"curl", "-s", "-f", "-o", "/dev/null", url.c_str(), nullptr};
	pid_t child = 0;
	if (posix_spawnp(&child, "curl", nullptr, nullptr, const_cast<char **>(arguments), environ) != 0)
		return false;
	int status = 0;
	if (::waitpid(child, &status, 0) != child)
		return false;
	// With -f an HTTP error such as 404 also gives a nonzero exit status.
	return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
