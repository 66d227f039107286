// The HTTP client's platform side on libcurl. Every request runs through a multi handle
// of its own, so that the thread waiting in curl_multi_poll can be woken from another
// thread (curl_multi_wakeup) the moment OBS closes the request at exit. The body goes
// from libcurl's receive buffer straight into the caller's string.

#include "update/http_backend.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

namespace http_backend {

struct Session {
	CURLM *multi;
};

struct Connection {
	Session &session;
	CURL *easy;
	char error_buffer[CURL_ERROR_SIZE] = {}; // libcurl's own words for a failed transfer
};

struct Request {
	explicit Request(Connection &owner) : connection(owner) {}

	Connection &connection;
	std::string url; // where the request goes now; a redirect moves it
	std::chrono::steady_clock::time_point deadline;
	std::atomic<bool> closed{false};
	bool in_multi = false;
	Body *body = nullptr; // from send_request on

	// The head of the response now arriving.
	bool head_done = false;
	bool redirect = false; // the head sends the request on to `location`
	std::string location;
	std::optional<uint64_t> length; // from Content-Length, unless the body comes in chunks
	bool chunked = false;
	bool unwanted_coding = false;  // a transfer coding other than chunked, refused
	std::string content_coding;    // from Content-Encoding, which nothing here asks for
	bool unwanted_content = false; // a 200 in a content coding, refused
	bool folded = false;           // a line of the head continues the one before it, refused
	bool at_status_line = false;   // the status line is the last line of the head so far
	size_t trailer_bytes = 0;      // of the trailer lines after a chunked body
	bool trailers_over = false;

	bool finished = false;
	CURLcode result = CURLE_OK;
	// An allocation failed inside a callback: thrown again once libcurl has returned, as it
	// must not unwind through libcurl's own frames.
	bool allocation_failed = false;
};

} // namespace http_backend

namespace {

using namespace http_backend;

constexpr long connect_timeout_ms = 15000; // name resolution included
// Less than a byte a second for this long fails the request; the bound of the whole
// exchange is the caller's (open_request).
constexpr long stall_seconds = 60;
// libcurl's receive buffer, from which the body is copied into the caller's string. Large
// enough that a fast download costs few reads and callbacks.
constexpr long receive_buffer_size = 512 * 1024;
constexpr long max_redirects = 5;
// libcurl keeps every trailer line it is given; git servers send none, so a few are enough.
constexpr size_t trailer_budget = 8192;
// Only an upper bound: libcurl wakes the poll earlier for its own timers, and so does close_request.
constexpr int poll_timeout_ms = 1000;

// The failures of an answer that came but that HTTP, or this client, does not take.
// libcurl reports a broken chunk framing and its bound on all header lines with the code
// of a failed receive, told apart here by its own words.
bool is_refusal(CURLcode code, const char *words)
{
	switch (code) {
	case CURLE_UNSUPPORTED_PROTOCOL: // the scheme of a redirect; the first URL's is checked before
	case CURLE_WEIRD_SERVER_REPLY:
	case CURLE_HTTP2:
	case CURLE_RANGE_ERROR:
	case CURLE_TOO_MANY_REDIRECTS:
	case CURLE_BAD_CONTENT_ENCODING:
	case CURLE_HTTP2_STREAM:
	case CURLE_HTTP3:
		return true;
	case CURLE_RECV_ERROR:
		return words && (std::strstr(words, "chunked-encoding") || std::strstr(words, "response headers"));
	default:
		return false;
	}
}

Error easy_failure(CURLcode code, const char *words = nullptr)
{
	return {static_cast<unsigned long>(code), words && *words ? words : curl_easy_strerror(code),
		is_refusal(code, words)};
}

Error multi_failure(CURLMcode code)
{
	return {static_cast<unsigned long>(code), curl_multi_strerror(code)};
}

Error url_failure(CURLUcode code)
{
	return {static_cast<unsigned long>(code), curl_url_strerror(code)};
}

// A redirect to an address that cannot be taken apart.
Error location_failure(CURLUcode code)
{
	Error failure = url_failure(code);
	failure.refused = true;
	failure.detail = "redirect to a bad address: " + failure.detail;
	return failure;
}

CURLcode global_init()
{
	// Once per process. libcurl's own init is safe against other threads of OBS only in
	// builds that report CURL_VERSION_THREADSAFE (Debian's do); the static keeps our
	// threads from racing each other in any build. No matching cleanup: OBS and other
	// modules share libcurl until the process ends.
	static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
	return result;
}

struct UrlDeleter {
	void operator()(CURLU *url) const { curl_url_cleanup(url); }
};
using UrlPointer = std::unique_ptr<CURLU, UrlDeleter>;

CURLUcode get_part(CURLU *url, CURLUPart part, unsigned flags, std::string &value)
{
	char *text = nullptr;
	const CURLUcode code = curl_url_get(url, part, &text, flags);
	if (code == CURLUE_OK)
		value = text;
	curl_free(text);
	return code;
}

// Sets options in turn; after the first failure the rest are skipped and its code stays.
template<class Value> void set_option(CURL *easy, CURLcode &code, CURLoption option, Value value)
{
	if (code == CURLE_OK)
		code = curl_easy_setopt(easy, option, value);
}

bool is_redirect(long status)
{
	return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

char lower(char c)
{
	return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool equal_ignoring_case(const std::string &text, const char *expected)
{
	return text.size() == std::strlen(expected) &&
	       std::equal(text.begin(), text.end(), expected, [](char a, char b) { return lower(a) == b; });
}

// `line` is a header line whose name, in any case, is `name`.
bool has_name(const std::string &line, const char *name)
{
	const size_t length = std::strlen(name);
	return line.size() > length && line[length] == ':' && equal_ignoring_case(line.substr(0, length), name);
}

// The part of `text` from `from` to `to`, without the white space around it.
std::string trimmed(const std::string &text, size_t from = 0, size_t to = std::string::npos)
{
	const std::string part = text.substr(from, to == std::string::npos ? to : to - from);
	const size_t begin = part.find_first_not_of(" \t\r\n");
	if (begin == std::string::npos)
		return std::string();
	return part.substr(begin, part.find_last_not_of(" \t\r\n") - begin + 1);
}

std::string header_value(const std::string &line)
{
	return trimmed(line, line.find(':') + 1);
}

// A number too large for 64 bits passes every cap and is taken as the largest one.
std::optional<uint64_t> parse_length(const std::string &value)
{
	if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos)
		return std::nullopt;
	uint64_t length = 0;
	for (char digit : value) {
		if (length > (UINT64_MAX - 9) / 10)
			return UINT64_MAX;
		length = length * 10 + uint64_t(digit - '0');
	}
	return length;
}

// libcurl decodes compressing transfer codings whether or not they were asked for, and
// expands them before any cap can see the bytes. Git servers send none, so any coding
// but chunked fails the request.
// Each coding of a comma-separated list, trimmed; empty ones are left out.
template<class Take> void for_each_coding(const std::string &value, Take take)
{
	for (size_t begin = 0; begin <= value.size();) {
		size_t end = value.find(',', begin);
		if (end == std::string::npos)
			end = value.size();
		const std::string coding = trimmed(value, begin, end);
		if (!coding.empty())
			take(coding);
		begin = end + 1;
	}
}

void take_transfer_coding(Request &request, const std::string &value)
{
	for_each_coding(value, [&](const std::string &coding) {
		if (equal_ignoring_case(coding, "chunked"))
			request.chunked = true;
		else
			request.unwanted_coding = true;
	});
}

// Nothing is asked for, so a body in any coding but identity is not the content the
// caller reads: the advertisement would read as naming no branch.
bool is_content_coded(const std::string &value)
{
	bool coded = false;
	for_each_coding(value, [&](const std::string &coding) { coded |= !equal_ignoring_case(coding, "identity"); });
	return coded;
}

size_t take_header(char *data, size_t size, size_t count, void *user)
{
	Request &request = *static_cast<Request *>(user);
	const size_t length = size * count;
	if (request.closed.load(std::memory_order_acquire))
		return 0; // ends the transfer within this call
	if (request.head_done) {
		// A trailer line after the body.
		request.trailer_bytes += length;
		request.trailers_over = request.trailer_bytes > trailer_budget;
		return request.trailers_over ? 0 : length;
	}
	// libcurl hands a folded line over as one of its own and reads the line before it
	// without it: "identity" then " gzip" would pass as identity.
	if (length > 0 && (data[0] == ' ' || data[0] == '\t')) {
		request.folded = true;
		return 0; // before a single byte of the body is taken
	}
	const std::string line(data, length);
	request.at_status_line = line.compare(0, 5, "HTTP/") == 0;
	if (line == "\r\n" || line == "\n") {
		long status = 0;
		curl_easy_getinfo(request.connection.easy, CURLINFO_RESPONSE_CODE, &status);
		// A 1xx head is followed by the real one.
		if (status == 200 && is_content_coded(request.content_coding)) {
			request.unwanted_content = true;
			return 0; // before a single byte of the body is taken
		}
		if (status >= 200 && !request.unwanted_coding) {
			request.head_done = true;
			request.redirect = is_redirect(status) && !request.location.empty();
			if (!request.redirect)
				request.body->start(static_cast<unsigned>(status),
						    request.chunked ? std::nullopt : request.length);
		}
	} else if (line.compare(0, 5, "HTTP/") == 0) {
		request.location.clear();
		request.length.reset();
		request.chunked = false;
		request.content_coding.clear();
	} else if (has_name(line, "location")) {
		request.location = header_value(line);
	} else if (has_name(line, "content-encoding")) {
		request.content_coding += (request.content_coding.empty() ? "" : ",") + header_value(line);
	} else if (has_name(line, "content-length")) {
		request.length = parse_length(header_value(line));
	} else if (has_name(line, "transfer-encoding")) {
		take_transfer_coding(request, header_value(line));
		if (request.unwanted_coding)
			return 0; // before a single byte of the body is decoded
	}
	return length;
}

size_t take_body(char *data, size_t size, size_t count, void *user)
{
	Request &request = *static_cast<Request *>(user);
	const size_t length = size * count;
	// Checked here too, as libcurl may hand over many blocks within one call.
	if (request.closed.load(std::memory_order_acquire))
		return 0;
	// A redirect's own body is of no use; only the final response's is kept.
	if (request.redirect)
		return length;
	// Refused bytes (past the cap, or the body of a status that fails anyway) end the transfer.
	return request.body->append(data, length) ? length : 0;
}

// What libcurl calls: a failed allocation ends the transfer (0 is taken as a failure).
template<size_t (*take)(char *, size_t, size_t, void *)>
size_t guarded(char *data, size_t size, size_t count, void *user)
{
	try {
		return take(data, size, count, user);
	} catch (const std::bad_alloc &) {
		static_cast<Request *>(user)->allocation_failed = true;
		return 0;
	}
}

// Runs the transfer until `done` holds, the request is closed or libcurl fails.
template<class Done> Error drive(Request &request, Done done)
{
	CURLM *multi = request.connection.session.multi;
	for (;;) {
		if (done())
			return {};
		// A closed request fails the way libcurl reports an aborted transfer.
		if (request.closed.load(std::memory_order_acquire))
			return easy_failure(CURLE_ABORTED_BY_CALLBACK);
		int running = 0;
		const CURLMcode code = curl_multi_perform(multi, &running);
		if (request.allocation_failed)
			throw std::bad_alloc();
		if (code)
			return multi_failure(code);
		int queued = 0;
		while (CURLMsg *message = curl_multi_info_read(multi, &queued)) {
			if (message->msg == CURLMSG_DONE) {
				request.finished = true;
				request.result = message->data.result;
			}
		}
		if (done())
			continue;
		if (CURLMcode code = curl_multi_poll(multi, nullptr, 0, poll_timeout_ms, nullptr))
			return multi_failure(code);
	}
}

// The failure of a transfer that has ended, in libcurl's words.
Error transfer_failure(Request &request)
{
	// The callbacks of a closed request end its transfer with a failure of their own.
	if (request.closed.load(std::memory_order_acquire))
		return easy_failure(CURLE_ABORTED_BY_CALLBACK);
	if (request.unwanted_coding)
		return easy_failure(CURLE_BAD_CONTENT_ENCODING);
	// libcurl refuses a folded line right after the status line itself, before this
	// side sees it, with the code of a bad argument.
	if (request.folded || (request.result == CURLE_BAD_FUNCTION_ARGUMENT && request.at_status_line)) {
		Error failure = easy_failure(CURLE_WEIRD_SERVER_REPLY);
		failure.detail = folded_line_detail;
		failure.folded = true;
		return failure;
	}
	if (request.unwanted_content) {
		Error failure = easy_failure(CURLE_BAD_CONTENT_ENCODING);
		failure.detail = "a content coding not asked for: " + request.content_coding;
		return failure;
	}
	Error failure = easy_failure(request.result, request.connection.error_buffer);
	if (request.trailers_over) {
		failure.refused = true;
		failure.detail = "trailer lines over " + std::to_string(trailer_budget) + " bytes";
	} else if (request.result == CURLE_OUT_OF_MEMORY && !request.head_done) {
		// What libcurl reports, without words, for a header line over its limit.
		failure.refused = true;
		failure.detail =
			"a header line over libcurl's limit of " + std::to_string(CURL_MAX_HTTP_HEADER) + " bytes";
	}
	return failure;
}

Error start(Request &request)
{
	// What is left of the request's time goes to each hop.
	const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(request.deadline -
										std::chrono::steady_clock::now());
	if (left.count() <= 0)
		return easy_failure(CURLE_OPERATION_TIMEDOUT);
	request.connection.error_buffer[0] = '\0';
	CURLcode setting = CURLE_OK;
	set_option(request.connection.easy, setting, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
	if (setting)
		return easy_failure(setting);
	const CURLMcode code = curl_multi_add_handle(request.connection.session.multi, request.connection.easy);
	request.in_multi = code == CURLM_OK;
	return code ? multi_failure(code) : Error{};
}

// Sends the request on to the address of the redirect just received.
Error follow(Request &request)
{
	CURL *easy = request.connection.easy;
	curl_multi_remove_handle(request.connection.session.multi, easy);
	request.in_multi = false;

	UrlPointer url(curl_url());
	if (!url)
		return url_failure(CURLUE_OUT_OF_MEMORY);
	std::string next, scheme;
	CURLUcode url_code = curl_url_set(url.get(), CURLUPART_URL, request.url.c_str(), 0);
	if (!url_code) // a relative location is taken against the current address
		url_code = curl_url_set(url.get(), CURLUPART_URL, request.location.c_str(), 0);
	if (!url_code)
		url_code = get_part(url.get(), CURLUPART_URL, 0, next);
	if (!url_code)
		url_code = get_part(url.get(), CURLUPART_SCHEME, 0, scheme);
	if (url_code)
		return location_failure(url_code);

	CURLcode code = CURLE_OK;
	// Once on https the chain stays there: libcurl refuses the transfer to any other scheme.
	if (scheme == "https")
		set_option(easy, code, CURLOPT_PROTOCOLS_STR, "https");
	set_option(easy, code, CURLOPT_URL, next.c_str());
	if (code)
		return easy_failure(code);
	request.url = next;
	request.head_done = false;
	request.redirect = false;
	request.location.clear();
	request.length.reset();
	request.chunked = false;
	request.content_coding.clear();
	// Each response has a budget of its own.
	request.trailer_bytes = 0;
	request.trailers_over = false;
	request.finished = false;
	request.result = CURLE_OK;
	return {};
}

} // namespace

namespace http_backend {

Error split_url(const std::string &url, Address &address)
{
	UrlPointer parts(curl_url());
	if (!parts)
		return url_failure(CURLUE_OUT_OF_MEMORY);
	std::string scheme, host, port, path, query;
	CURLUcode code = curl_url_set(parts.get(), CURLUPART_URL, url.c_str(), 0);
	if (!code)
		code = get_part(parts.get(), CURLUPART_SCHEME, 0, scheme);
	if (!code && scheme != "http" && scheme != "https")
		code = CURLUE_UNSUPPORTED_SCHEME;
	if (!code)
		code = get_part(parts.get(), CURLUPART_HOST, 0, host);
	if (!code)
		code = get_part(parts.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT, port);
	if (!code)
		code = get_part(parts.get(), CURLUPART_PATH, 0, path);
	if (code)
		return url_failure(code);
	code = get_part(parts.get(), CURLUPART_QUERY, 0, query);
	if (code == CURLUE_OK)
		path += "?" + query;
	else if (code != CURLUE_NO_QUERY)
		return url_failure(code);

	address.secure = scheme == "https";
	address.host = host;
	address.port = static_cast<unsigned>(std::strtoul(port.c_str(), nullptr, 10));
	address.target = path;
	return {};
}

void release(Session *session)
{
	curl_multi_cleanup(session->multi);
	delete session;
}

void release(Connection *connection)
{
	curl_easy_cleanup(connection->easy);
	delete connection;
}

void release(Request *request)
{
	// With CURLOPT_QUICK_EXIT this leaves a name lookup still running to its own thread
	// instead of waiting for it.
	if (request->in_multi)
		curl_multi_remove_handle(request->connection.session.multi, request->connection.easy);
	delete request;
}

Error open_session(SessionHandle &session)
{
	if (CURLcode code = global_init())
		return easy_failure(code);
	CURLM *multi = curl_multi_init();
	if (!multi)
		return multi_failure(CURLM_OUT_OF_MEMORY);
	session.reset(new Session{multi});
	return {};
}

Error open_connection(Session &session, const Address &address, ConnectionHandle &connection)
{
	CURL *easy = curl_easy_init();
	if (!easy)
		return easy_failure(CURLE_OUT_OF_MEMORY);
	ConnectionHandle opened(new Connection{session, easy});

	// Certificate and host-name checks and the proxy (libcurl's usual environment
	// variables) stay at libcurl's defaults. Content encodings are not asked for, so
	// the body arrives as the server sent it.
	CURLcode code = CURLE_OK;
	set_option(easy, code, CURLOPT_ERRORBUFFER, opened->error_buffer);
	set_option(easy, code, CURLOPT_NOSIGNAL, 1L);
	// A request closed at exit does not wait for a name lookup in progress.
	set_option(easy, code, CURLOPT_QUICK_EXIT, 1L);
	set_option(easy, code, CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms);
	set_option(easy, code, CURLOPT_LOW_SPEED_LIMIT, 1L);
	set_option(easy, code, CURLOPT_LOW_SPEED_TIME, stall_seconds);
	set_option(easy, code, CURLOPT_BUFFERSIZE, receive_buffer_size);
	set_option(easy, code, CURLOPT_PROTOCOLS_STR, address.secure ? "https" : "http,https");
	// A proxy's answer to CONNECT is not the head of the response.
	set_option(easy, code, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
	// As with the curl tool, a CA bundle named in CURL_CA_BUNDLE replaces the built-in one.
	const char *bundle = std::getenv("CURL_CA_BUNDLE");
	if (bundle && *bundle)
		set_option(easy, code, CURLOPT_CAINFO, bundle);
	if (code)
		return easy_failure(code);
	connection = std::move(opened);
	return {};
}

Error open_request(Connection &connection, const Address &address, std::chrono::milliseconds time_limit,
		   RequestHandle &request)
{
	RequestHandle opened(new Request(connection));
	opened->url = std::string(address.secure ? "https" : "http") + "://" + address.host + ":" +
		      std::to_string(address.port) + address.target;
	opened->deadline = std::chrono::steady_clock::now() + time_limit;

	CURL *easy = connection.easy;
	CURLcode code = CURLE_OK;
	set_option(easy, code, CURLOPT_URL, opened->url.c_str());
	set_option(easy, code, CURLOPT_HTTPGET, 1L);
	set_option(easy, code, CURLOPT_USERAGENT, "vexa-obs");
	set_option(easy, code, CURLOPT_HEADERFUNCTION, guarded<take_header>);
	set_option(easy, code, CURLOPT_HEADERDATA, static_cast<void *>(opened.get()));
	set_option(easy, code, CURLOPT_WRITEFUNCTION, guarded<take_body>);
	set_option(easy, code, CURLOPT_WRITEDATA, static_cast<void *>(opened.get()));
	if (code)
		return easy_failure(code);
	request = std::move(opened);
	return {};
}

Error send_request(Request &request, Body &body)
{
	request.body = &body;
	// Redirects are followed here rather than by libcurl, so that the head that counts is
	// known as soon as it has arrived and https is never left for http at any hop.
	for (long redirects = 0;; ++redirects) {
		if (Error failure = start(request))
			return failure;
		if (Error failure = drive(request, [&] { return request.head_done || request.finished; }))
			return failure;
		if (!request.head_done)
			return request.result != CURLE_OK ? transfer_failure(request) : easy_failure(CURLE_GOT_NOTHING);
		if (!request.redirect)
			return {};
		if (redirects == max_redirects)
			return easy_failure(CURLE_TOO_MANY_REDIRECTS);
		if (Error failure = follow(request))
			return failure;
	}
}

Error receive_body(Request &request, Body &body)
{
	if (Error failure = drive(request, [&] { return request.finished; }))
		return failure;
	// Bytes refused by the body end the transfer as a write error; the body knows why.
	if (request.result == CURLE_WRITE_ERROR && (body.too_large() || body.complete()))
		return {};
	return request.result != CURLE_OK ? transfer_failure(request) : Error{};
}

void close_request(Request &request)
{
	const bool was_closed = request.closed.exchange(true, std::memory_order_acq_rel);
	assert(!was_closed && "a request is closed exactly once");
	(void)was_closed;
	curl_multi_wakeup(request.connection.session.multi);
}

} // namespace http_backend
