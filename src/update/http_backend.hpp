#pragma once

// The platform side of the HTTP client: the operations one GET is made of, in the
// order http_get calls them. Every operation that can fail returns an Error, which is
// empty on success. One implementation is compiled in per platform.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace http_backend {

// A failed step: the client's own number for it and the client's own words for that
// number. A code of 0 is success.
struct Error {
	unsigned long code = 0;
	std::string detail;
	// An answer came, but not one that HTTP allows or that the client takes.
	bool refused = false;
	// Refused for a line of its head that continues the one before it (obsolete line
	// folding), which clients read in different ways.
	bool folded = false;
	explicit operator bool() const { return code != 0; }
};

// The client's words for a refused folded line.
inline constexpr char folded_line_detail[] = "a header line folded onto the next (obsolete line folding)";

// Told the body so far each time it has grown; true when it holds all the caller needs,
// which ends the request there as a success.
using Enough = std::function<bool(const std::string &received)>;
// Told how much of the body has come each time it has grown, and the announced length.
using Progress = std::function<void(uint64_t received, std::optional<uint64_t> announced)>;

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

// Where the response goes, fed by the platform side straight from its receive path, so
// that each byte of the body is copied once, into the caller's string, which never
// grows past the cap. Defined in http_client.cpp.
class Body {
public:
	Body(std::string &bytes, uint64_t max_bytes, Enough enough = nullptr, Progress progress = nullptr)
		: bytes(bytes), max_bytes(max_bytes), enough(std::move(enough)), progress(std::move(progress))
	{
	}

	// The head of the final response: its status (0 when unknown) and the length it
	// announces. Only the body of a 200 is taken, into the emptied string, reserved once;
	// a length announced beyond the cap refuses it at once, unless its start may be enough.
	void start(unsigned status, std::optional<uint64_t> length);
	unsigned status() const { return status_code; }
	bool too_large() const { return over_cap; }
	// The caller has all it needs; the rest of the body is not wanted.
	bool complete() const { return enough_received; }

	// For a client that hands over what it has received, in pieces of any size: false
	// when the transfer is to end: the bytes are not wanted (nothing taken), they complete
	// the body, or they pass the cap (those within it taken, which may complete it).
	bool append(const char *data, size_t size);
	// For a client that reads into memory it is given: room for at most `wanted` bytes at
	// the end of the body, then commit() with the number read into it, which is false when
	// the bytes are refused. At the cap the room is a single spare byte, so that one more
	// byte shows the body to be too large. False when the transfer is to end.
	char *room(size_t wanted, size_t &size);
	bool commit(size_t count);

private:
	bool has_enough();

	std::string &bytes;
	const uint64_t max_bytes;
	const Enough enough;
	const Progress progress;
	std::optional<uint64_t> announced;
	bool enough_received = false;
	unsigned status_code = 0;
	bool receiving = false;
	bool over_cap = false;
	size_t room_start = 0;
	bool room_is_spare = false;
	char spare = 0;
};

// Fails for anything that is not an http or https URL.
Error split_url(const std::string &url, Address &address);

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

Error open_session(SessionHandle &session);
Error open_connection(Session &session, const Address &address, ConnectionHandle &connection);
// Nothing goes out before send_request. The request fails once `time_limit` has passed
// from here, whatever step it is in.
Error open_request(Connection &connection, const Address &address, std::chrono::milliseconds time_limit,
		   RequestHandle &request);

// Sends the request, waits until the head of the final response has arrived and hands it
// to body.start. Body bytes may already reach `body` here; it must outlive the request.
Error send_request(Request &request, Body &body);
// Receives the rest of the body into `body` until it is complete (success), refused by
// `body` (success too: the caller asks `body` why) or the transfer fails.
Error receive_body(Request &request, Body &body);

// Exactly once per request, from any thread: a send_request or receive_body blocked on
// the request returns a failure at once, and so does every later one.
void close_request(Request &request);

} // namespace http_backend
