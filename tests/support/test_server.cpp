#include "test_server.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

void run(const std::string &command)
{
	// The command's own output is discarded, so a non-zero status is the only sign of failure.
	if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
		throw std::runtime_error("failed: " + command);
}

std::string quoted(const std::string &path)
{
	// Keeps spaces and `$` literal for the shell; the path itself must hold no single quote.
	return "'" + path + "'";
}

sockaddr_in loopback(unsigned port)
{
	sockaddr_in address{};
	address.sin_family = AF_INET;
	address.sin_port = htons(static_cast<uint16_t>(port));
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	return address;
}

// Gives the port the kernel picked for a socket bound to port 0, so it is called after bind().
unsigned local_port(int socket)
{
	sockaddr_in address{};
	socklen_t length = sizeof address;
	getsockname(socket, reinterpret_cast<sockaddr *>(&address), &length);
	return ntohs(address.sin_port);
}

// One accepted connection, with or without TLS; the socket stays open.
class Peer {
public:
	Peer(int socket, SSL_CTX *context) : fd(socket)
	{
		// A client that stops talking cannot keep a test waiting for ever.
		const timeval limit{10, 0};
		// Set before the handshake, so that SSL_accept is bounded by the 10 seconds too.
		setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
		setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
		if (context) {
			ssl = SSL_new(context);
			SSL_set_fd(ssl, fd);
			ready = SSL_accept(ssl) == 1;
		}
	}
	~Peer()
	{
		// Only a completed handshake can be closed with a TLS shutdown, which tells the client
		// that the stream ended on purpose.
		if (ssl) {
			if (ready)
				SSL_shutdown(ssl);
			SSL_free(ssl);
		}
	}
	Peer(const Peer &) = delete;
	Peer &operator=(const Peer &) = delete;

	bool ready = true;

	long read(char *buffer, size_t size)
	{
		return ssl ? SSL_read(ssl, buffer, static_cast<int>(size)) : recv(fd, buffer, size, 0);
	}

	bool write(const std::string &bytes)
	{
		size_t done = 0;
		// A send may take only part of the bytes, so the rest is sent from `done` on. An empty
		// string sends nothing and counts as success.
		while (done < bytes.size()) {
			const size_t left = bytes.size() - done;
			const long sent = ssl ? SSL_write(ssl, bytes.data() + done, static_cast<int>(left))
					      : send(fd, bytes.data() + done, left, MSG_NOSIGNAL);
			if (sent <= 0)
				return false;
			done += static_cast<size_t>(sent);
		}
		return true;
	}

private:
	int fd;
	SSL *ssl = nullptr;
};

// Reads up to the blank line that ends the request head; false for anything that is
// not an HTTP request (a TLS hello to a plain server, say) or a connection that ends.
bool read_head(Peer &peer, std::string &head)
{
	char buffer[4096];
	// The whole head is searched after each read, so an end mark split between two reads is still
	// found.
	while (head.find("\r\n\r\n") == std::string::npos) {
		const long count = peer.read(buffer, sizeof buffer);
		// Tested before the append, so a head can reach at most 65536 + 4096 = 69632 bytes.
		if (count <= 0 || head.size() > 65536)
			return false;
		head.append(buffer, static_cast<size_t>(count));
		if (head[0] < 'A' || head[0] > 'Z')
			return false;
	}
	// Keeps the line end of the last header and drops the blank line and any body bytes read with
	// it, so each header line ends in "\r\n".
	head.erase(head.find("\r\n\r\n") + 2);
	return true;
}

// The number of release() calls when the request on this connection's thread arrived:
// a release after that lets its reply go on, even one before its handler waits.
thread_local unsigned releases_at_arrival = 0;

} // namespace

Reply reply(int status, const std::string &body, const std::string &headers)
{
	Reply result;
	// The length counts `body` once; `start`, `end` and further repeats set on the Reply later are
	// not in it.
	result.head = "HTTP/1.1 " + std::to_string(status) + " Test\r\nContent-Length: " + std::to_string(body.size()) +
		      "\r\nConnection: close\r\n" + headers;
	result.body = body;
	return result;
}

std::string chunks(const std::string &bytes, size_t chunk_size)
{
	static const char digits[] = "0123456789abcdef";
	std::string encoded;
	for (size_t at = 0; at < bytes.size(); at += chunk_size) {
		const size_t size = std::min(chunk_size, bytes.size() - at);
		std::string length;
		// Builds the hexadecimal size from its last digit: 300 gives c, then 2, then 1, so "12c".
		// `chunk_size` must not be 0, or the outer loop would never advance.
		for (size_t rest = size; rest != 0; rest /= 16)
			length.insert(length.begin(), digits[rest % 16]);
		encoded += length + "\r\n" + bytes.substr(at, size) + "\r\n";
	}
	return encoded;
}

Reply chunked_reply(int status, const std::string &body, size_t chunk_size, const std::string &codings)
{
	Reply result;
	result.head = "HTTP/1.1 " + std::to_string(status) + " Test\r\nTransfer-Encoding: " + codings +
		      "\r\nConnection: close\r\n";
	result.body = chunks(body, chunk_size) + "0\r\n\r\n";
	return result;
}

std::string gzip_bomb(size_t expanded)
{
	// One deflate block with the fixed codes: a zero byte, then copies of 258 bytes from
	// one byte back, 13 bits each.
	std::string out("\x1f\x8b\x08\0\0\0\0\0\0\xff", 10);
	// Bits not yet written wait here; fewer than 8 are left after each put().
	uint32_t bits = 0;
	int count = 0;
	const auto put = [&](uint32_t value, int width) { // least significant bit first
		bits |= value << count;
		count += width;
		while (count >= 8) {
			out.push_back(static_cast<char>(bits & 0xff));
			bits >>= 8;
			count -= 8;
		}
	};
	const auto put_code = [&](uint32_t code, int width) { // Huffman codes go most significant bit first
		for (int bit = width - 1; bit >= 0; --bit)
			put((code >> bit) & 1, 1);
	};
	put(1, 1);         // the last block
	put(1, 2);         // fixed codes
	put_code(0x30, 8); // literal 0
	// Only whole copies are made, so the output can fall short of `expanded`: for 1000 it is 1 + 3
	// * 258 = 775 bytes.
	for (size_t made = 1; made + 258 <= expanded; made += 258) {
		put_code(0xc5, 8); // length 258
		put_code(0, 5);    // distance 1
	}
	put_code(0, 7);      // end of block
	// At most 7 bits are pending, so 7 zeros complete the last byte; zeros beyond it are never
	// written.
	put(0, 7);           // to the byte boundary
	out.append(8, '\0'); // checksum and length
	return out;
}

std::string request_target(const std::string &request)
{
	// For "GET /a?b HTTP/1.1" the target begins at 4 and the next space is at 8, which gives
	// "/a?b".
	const size_t begin = request.find(' ') + 1;
	return request.substr(begin, request.find(' ', begin) - begin);
}

unsigned unused_port()
{
	// Closing the probe frees the port for a later listen(port); RefusingPort is the one that
	// keeps its port taken.
	const int probe = socket(AF_INET, SOCK_STREAM, 0);
	const sockaddr_in address = loopback(0);
	bind(probe, reinterpret_cast<const sockaddr *>(&address), sizeof address);
	const unsigned port = local_port(probe);
	close(probe);
	return port;
}

RefusingPort::RefusingPort() : socket_handle(socket(AF_INET, SOCK_STREAM, 0))
{
	const sockaddr_in address = loopback(0);
	if (socket_handle < 0 ||
	    bind(socket_handle, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
		// The destructor does not run when the constructor throws, so the socket is closed here.
		if (socket_handle >= 0)
			close(socket_handle);
		throw std::runtime_error("cannot bind a port on 127.0.0.1");
	}
	number = local_port(socket_handle);
}

RefusingPort::~RefusingPort()
{
	close(socket_handle);
}

TestCertificates::TestCertificates()
{
	const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2";
	const std::string ca = " -CA " + quoted(folder.file("ca.pem")) + " -CAkey " + quoted(folder.file("ca.key"));
	const auto make = [&](const std::string &name, const std::string &subject, const std::string &extra) {
		run("openssl req -x509" + key + " -keyout " + quoted(folder.file(name + ".key")) + " -out " +
		    quoted(folder.file(name + ".pem")) + " -subj '/CN=" + subject + "'" + extra);
	};
	// The CA comes first, because the certificates made with `ca` are signed with its two files.
	make("ca", "Vexa Test CA",
	     " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
	make("trusted", "127.0.0.1", " -addext subjectAltName=IP:127.0.0.1 -addext basicConstraints=CA:FALSE" + ca);
	make("self-signed", "127.0.0.1", " -addext subjectAltName=IP:127.0.0.1 -addext basicConstraints=CA:FALSE");
	make("wrong-name", "other.test",
	     " -addext subjectAltName=DNS:other.test -addext basicConstraints=CA:FALSE" + ca);
}

// Ignoring the signal is process-wide and outlasts the server. It matters for TLS, where the
// writes go through OpenSSL without MSG_NOSIGNAL.
TestServer::TestServer(Handler reply_for, NotListening) : handler(std::move(reply_for))
{
	// A client that hangs up mid-reply must not end the test process.
	std::signal(SIGPIPE, SIG_IGN);
}

// Once the delegated constructor has returned, a throw from this body runs the destructor, which
// frees the context. The certificate is loaded before listen(), as connection threads use the
// context without a lock.
TestServer::TestServer(Handler reply_for, const TlsFiles *tls) : TestServer(std::move(reply_for), not_listening)
{
	if (tls) {
		tls_context = SSL_CTX_new(TLS_server_method());
		if (!tls_context || SSL_CTX_use_certificate_chain_file(tls_context, tls->certificate.c_str()) != 1 ||
		    SSL_CTX_use_PrivateKey_file(tls_context, tls->key.c_str(), SSL_FILETYPE_PEM) != 1)
			throw std::runtime_error("cannot load " + tls->certificate);
	}
	listen();
}

TestServer::~TestServer()
{
	// The connection threads use the context until they are joined, so it is freed after stop().
	stop();
	SSL_CTX_free(tls_context);
}

void TestServer::listen(unsigned port)
{
	if (listener >= 0)
		return;
	const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (port != 0) {
		// A fixed port is taken again at once, past the closed connections of a run before.
		const int reuse = 1;
		setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
	}
	const sockaddr_in address = loopback(port);
	if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
	    ::listen(fd, 64) != 0) {
		// Taken before close(), which may change errno.
		const std::string reason = std::strerror(errno);
		if (fd >= 0)
			close(fd);
		throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + reason);
	}
	listener = fd;
	// stop() leaves this number in place, so listen(port()) can bring the server back at the same
	// address.
	listen_port = local_port(listener);
	{
		std::lock_guard<std::mutex> lock(mutex);
		// Cleared before the acceptor starts; left over from a stop(), it would end the new thread
		// at its first connection.
		stopping = false;
	}
	acceptor = std::thread(&TestServer::accept_connections, this);
}

void TestServer::stop()
{
	if (listener < 0)
		return;
	{
		std::lock_guard<std::mutex> lock(mutex);
		stopping = true;
	}
	// The port closes first: a client that reconnects after its cut request is refused.
	shutdown(listener, SHUT_RDWR); // ends the accept that the acceptor waits in
	// Once the acceptor has ended, no socket or thread can be added, so the lists taken below are
	// complete.
	acceptor.join();
	close(listener);
	listener = -1;

	// Joined outside the lock, because each connection thread needs the mutex once more to remove
	// its socket.
	std::vector<std::thread> finishing;
	{
		std::lock_guard<std::mutex> lock(mutex);
		for (int socket : open_sockets)
			shutdown(socket, SHUT_RDWR);
		finishing.swap(connection_threads);
	}
	changed.notify_all();
	for (std::thread &thread : finishing)
		thread.join();
}

void TestServer::release()
{
	{
		std::lock_guard<std::mutex> lock(mutex);
		// A count rather than a flag: each connection compares it with its value at arrival, so a
		// release does not carry over to later requests.
		++releases;
	}
	changed.notify_all();
}

bool TestServer::wait_for_release()
{
	std::unique_lock<std::mutex> lock(mutex);
	// A request that arrived at count 2 goes on once the count is 3. The arrival count is
	// thread-local, so this works only on the connection's own thread.
	changed.wait(lock, [&] { return stopping || releases != releases_at_arrival; });
	return !stopping;
}

std::string TestServer::url(const std::string &target) const
{
	return std::string(tls_context ? "https" : "http") + "://127.0.0.1:" + std::to_string(listen_port) + target;
}

// Also counts connections that failed the handshake or sent no valid head, so it can exceed the
// number of requests.
size_t TestServer::connections() const
{
	std::lock_guard<std::mutex> lock(mutex);
	return accepted;
}

std::vector<std::string> TestServer::requests() const
{
	std::lock_guard<std::mutex> lock(mutex);
	return heads;
}

bool TestServer::wait_for_requests(size_t count, const std::function<bool(const std::string &request)> &which,
				   std::chrono::milliseconds timeout) const
{
	std::unique_lock<std::mutex> lock(mutex);
	// Heads received before the call count too. `which` runs with the mutex held, so it must not
	// call back into the server.
	return changed.wait_for(lock, timeout, [&] {
		return static_cast<size_t>(std::count_if(heads.begin(), heads.end(), which)) >= count;
	});
}

bool TestServer::wait_for_stalls(size_t count, std::chrono::milliseconds timeout)
{
	std::unique_lock<std::mutex> lock(mutex);
	// The count never goes down: stalls that have already ended are included.
	return changed.wait_for(lock, timeout, [&] { return stalls >= count; });
}

void TestServer::accept_connections()
{
	for (;;) {
		const int socket = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
		if (socket < 0 && errno == EINTR)
			continue;
		std::lock_guard<std::mutex> lock(mutex);
		// A failed accept, such as the one stop() causes, ends the thread; a client that slipped
		// in during stop() is closed unserved.
		if (socket < 0 || stopping) {
			if (socket >= 0)
				close(socket);
			return;
		}
		++accepted;
		open_sockets.push_back(socket);
		connection_threads.emplace_back(&TestServer::serve, this, socket);
	}
}

void TestServer::serve(int socket)
{
	// Every early return in this lambda leads to the close below, and Peer is destroyed first,
	// while the socket is still open for its TLS shutdown.
	[&] {
		Peer peer(socket, tls_context);
		std::string head;
		if (!peer.ready || !read_head(peer, head))
			return;
		{
			// Head and release count are taken under one lock, so a test that has seen this
			// request and then calls release() is sure to release it.
			std::lock_guard<std::mutex> lock(mutex);
			heads.push_back(head);
			releases_at_arrival = releases;
		}
		changed.notify_all();
		const Reply answer = handler(head);
		// With a piece of 4, bytes 0 to 10 go out as 4, 4 and 2, with a pause of up to 20 ms
		// between them that stop() ends.
		const auto send_part = [&](size_t from, size_t to) {
			for (size_t sent = from; sent < to;) {
				const size_t count = answer.piece ? std::min(answer.piece, to - sent) : to - sent;
				if (!peer.write(answer.body.substr(sent, count)))
					return false;
				sent += count;
				if (answer.piece && sent < to && stopped_within(std::chrono::milliseconds(20)))
					return false;
			}
			return true;
		};
		if (answer.hold_head && !stall(answer.stall_for))
			return;
		const auto send_body = [&] {
			if (!peer.write(answer.start))
				return false;
			for (size_t round = 0; round < answer.repeat; ++round) {
				if (!send_part(0, answer.body.size()))
					return false;
			}
			return peer.write(answer.end);
		};
		// Pieces, repeats, `start`, `end` and `stall_after` play no part here; `hold_head` has
		// already been honoured.
		if (answer.one_write) {
			peer.write(answer.head + "\r\n" + answer.body);
			return;
		}
		if (!peer.write(answer.head + "\r\n"))
			return;
		// The default npos becomes the body size, so nothing stalls. With 100 bytes and
		// `stall_after` 30, bytes 0 to 30 go out, then the stall, then the rest, without `start`,
		// `end` or repeats.
		const size_t end = std::min(answer.stall_after, answer.body.size());
		if (end == answer.body.size())
			send_body();
		else if (send_part(0, end) && stall(answer.stall_for))
			send_part(end, answer.body.size());
	}();
	// Closed only once stop() cannot cut it any more, so it never cuts a later socket of the same number.
	std::lock_guard<std::mutex> lock(mutex);
	open_sockets.erase(std::remove(open_sockets.begin(), open_sockets.end(), socket), open_sockets.end());
	close(socket);
}

bool TestServer::stall(std::chrono::milliseconds duration)
{
	std::unique_lock<std::mutex> lock(mutex);
	// Counted and announced before the wait, so wait_for_stalls() sees the stall while it lasts. A
	// release since arrival ends it at once; a timeout gives false and the caller hangs up.
	++stalls;
	changed.notify_all();
	return changed.wait_for(lock, duration, [&] { return stopping || releases != releases_at_arrival; }) &&
	       !stopping;
}

bool TestServer::stopped_within(std::chrono::milliseconds duration)
{
	std::unique_lock<std::mutex> lock(mutex);
	return changed.wait_for(lock, duration, [&] { return stopping; });
}
