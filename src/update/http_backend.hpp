#pragma once

// The platform side of the HTTP client: the operations one GET is made of, in the
// order http_get calls them. Every operation that can fail returns the client's own
// error number for it, 0 on success. One implementation is compiled in per platform.

#include <cstddef>
#include <memory>
#include <string>

namespace http_backend {

using ErrorCode = unsigned long;

// Text in the form the platform's client takes it: UTF-16 for WinHTTP, UTF-8 for libcurl.
#ifdef _WIN32
using PlatformString = std::wstring;
#else
using PlatformString = std::string;
#endif

// A URL split into what the request is built from.
struct Address {
	bool secure = false; // https
	PlatformString host;
	unsigned port = 0;     // the URL's own port, or the scheme's default
	PlatformString target; // the path followed directly by the query with its "?"
};

// Fails for anything that is not an http or https URL.
ErrorCode split_url(const std::string &url, Address &address);

struct Session;
struct Connection;
struct Request;

void release(Session *session);
void release(Connection *connection);
// Only after the request has been closed.
void release(Request *request);

struct Releaser {
	template<class Handle> void operator()(Handle *handle) const { release(handle); }
};
using SessionHandle = std::unique_ptr<Session, Releaser>;
using ConnectionHandle = std::unique_ptr<Connection, Releaser>;
using RequestHandle = std::unique_ptr<Request, Releaser>;

ErrorCode open_session(SessionHandle &session);
ErrorCode open_connection(Session &session, const Address &address, ConnectionHandle &connection);
// Nothing goes out before send_request.
ErrorCode open_request(Connection &connection, const Address &address, RequestHandle &request);

// Sends the request and waits until the head of the final response has arrived.
ErrorCode send_request(Request &request);
// The status of that response, 0 when it is not known.
unsigned status_code(Request &request);
// Waits for the next bytes of the body, at most `size` of them; a `count` of 0 means the
// body is complete.
ErrorCode read_data(Request &request, char *buffer, size_t size, size_t &count);

// Exactly once per request, from any thread: a send_request or read_data blocked on the
// request returns a failure at once, and so does every later one.
void close_request(Request &request);

} // namespace http_backend
