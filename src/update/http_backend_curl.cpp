// The HTTP client's platform side on libcurl. Every request runs through a multi handle
// of its own, so that the thread waiting in curl_multi_poll can be woken from another
// thread (curl_multi_wakeup) the moment OBS closes the request at exit.

#include "update/http_backend.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdlib>
#include <cstring>

namespace http_backend {

struct Session {
	CURLM *multi;
};

struct Connection {
	Session &session;
	CURL *easy;
};

struct Request {
	explicit Request(Connection &owner) : connection(owner) {}

	Connection &connection;
	std::string url; // where the request goes now; a redirect moves it
	std::atomic<bool> closed{false};
	bool in_multi = false;

	// The head of the response now arriving.
	bool head_done = false;
	bool redirect = false; // the head sends the request on to `location`
	std::string location;

	// Body bytes received and not yet handed out.
	std::string pending;
	size_t pending_offset = 0;

	bool finished = false;
	CURLcode result = CURLE_OK;
};

} // namespace http_backend

namespace {

using namespace http_backend;

constexpr long connect_timeout_ms = 15000; // name resolution included
// Less than a byte a second for this long fails the request; the whole exchange has no deadline.
constexpr long stall_seconds = 60;
constexpr long receive_buffer_size = 65536;
constexpr long max_redirects = 5;
// Only an upper bound: libcurl wakes the poll earlier for its own timers, and so does close_request.
constexpr int poll_timeout_ms = 1000;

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

// `line` is a header line whose name, in any case, is `name`.
bool has_name(const std::string &line, const char *name)
{
	const size_t length = std::strlen(name);
	if (line.size() <= length || line[length] != ':')
		return false;
	return std::equal(name, name + length, line.begin(), [](char expected, char actual) {
		return expected == (actual >= 'A' && actual <= 'Z' ? char(actual - 'A' + 'a') : actual);
	});
}

std::string header_value(const std::string &line)
{
	const size_t begin = line.find_first_not_of(" \t", line.find(':') + 1);
	const size_t end = line.find_last_not_of(" \t\r\n");
	return begin == std::string::npos || end < begin ? std::string() : line.substr(begin, end - begin + 1);
}

size_t on_header(char *data, size_t size, size_t count, void *user)
{
	Request &request = *static_cast<Request *>(user);
	const size_t length = size * count;
	if (request.head_done)
		return length; // trailers after the body
	const std::string line(data, length);
	if (line == "\r\n" || line == "\n") {
		long status = 0;
		curl_easy_getinfo(request.connection.easy, CURLINFO_RESPONSE_CODE, &status);
		// A 1xx head is followed by the real one.
		if (status >= 200) {
			request.head_done = true;
			request.redirect = is_redirect(status) && !request.location.empty();
		}
	} else if (line.compare(0, 5, "HTTP/") == 0) {
		request.location.clear();
	} else if (has_name(line, "location")) {
		request.location = header_value(line);
	}
	return length;
}

size_t on_body(char *data, size_t size, size_t count, void *user)
{
	Request &request = *static_cast<Request *>(user);
	const size_t length = size * count;
	// A redirect's own body is of no use; only the final response's is kept.
	if (!request.redirect)
		request.pending.append(data, length);
	return length;
}

// Runs the transfer until `done` holds, the request is closed or libcurl fails.
template<class Done> ErrorCode drive(Request &request, Done done)
{
	CURLM *multi = request.connection.session.multi;
	for (;;) {
		// A closed request fails the way libcurl reports an aborted transfer.
		if (request.closed.load(std::memory_order_acquire))
			return CURLE_ABORTED_BY_CALLBACK;
		if (done())
			return 0;
		int running = 0;
		if (CURLMcode code = curl_multi_perform(multi, &running))
			return code;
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
			return code;
	}
}

ErrorCode start(Request &request)
{
	const CURLMcode code = curl_multi_add_handle(request.connection.session.multi, request.connection.easy);
	request.in_multi = code == CURLM_OK;
	return code;
}

// Sends the request on to the address of the redirect just received.
ErrorCode follow(Request &request)
{
	CURL *easy = request.connection.easy;
	curl_multi_remove_handle(request.connection.session.multi, easy);
	request.in_multi = false;

	UrlPointer url(curl_url());
	if (!url)
		return CURLUE_OUT_OF_MEMORY;
	std::string next, scheme;
	CURLUcode url_code = curl_url_set(url.get(), CURLUPART_URL, request.url.c_str(), 0);
	if (!url_code) // a relative location is taken against the current address
		url_code = curl_url_set(url.get(), CURLUPART_URL, request.location.c_str(), 0);
	if (!url_code)
		url_code = get_part(url.get(), CURLUPART_URL, 0, next);
	if (!url_code)
		url_code = get_part(url.get(), CURLUPART_SCHEME, 0, scheme);
	if (url_code)
		return url_code;

	CURLcode code = CURLE_OK;
	// Once on https the chain stays there: libcurl refuses the transfer to any other scheme.
	if (scheme == "https")
		set_option(easy, code, CURLOPT_PROTOCOLS_STR, "https");
	set_option(easy, code, CURLOPT_URL, next.c_str());
	if (code)
		return code;
	request.url = next;
	request.head_done = false;
	request.redirect = false;
	request.location.clear();
	request.pending.clear();
	request.pending_offset = 0;
	request.finished = false;
	request.result = CURLE_OK;
	return 0;
}

} // namespace

namespace http_backend {

ErrorCode split_url(const std::string &url, Address &address)
{
	UrlPointer parts(curl_url());
	if (!parts)
		return CURLUE_OUT_OF_MEMORY;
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
		return code;
	code = get_part(parts.get(), CURLUPART_QUERY, 0, query);
	if (code == CURLUE_OK)
		path += "?" + query;
	else if (code != CURLUE_NO_QUERY)
		return code;

	address.secure = scheme == "https";
	address.host = host;
	address.port = static_cast<unsigned>(std::strtoul(port.c_str(), nullptr, 10));
	address.target = path;
	return 0;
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
	if (request->in_multi)
		curl_multi_remove_handle(request->connection.session.multi, request->connection.easy);
	delete request;
}

ErrorCode open_session(SessionHandle &session)
{
	if (CURLcode code = global_init())
		return code;
	CURLM *multi = curl_multi_init();
	if (!multi)
		return CURLM_OUT_OF_MEMORY;
	session.reset(new Session{multi});
	return 0;
}

ErrorCode open_connection(Session &session, const Address &address, ConnectionHandle &connection)
{
	CURL *easy = curl_easy_init();
	if (!easy)
		return CURLE_OUT_OF_MEMORY;
	ConnectionHandle opened(new Connection{session, easy});

	// Certificate and host-name checks and the proxy (libcurl's usual environment
	// variables) stay at libcurl's defaults. Content encodings are not asked for, so
	// the body arrives as the server sent it.
	CURLcode code = CURLE_OK;
	set_option(easy, code, CURLOPT_NOSIGNAL, 1L);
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
		return code;
	connection = std::move(opened);
	return 0;
}

ErrorCode open_request(Connection &connection, const Address &address, RequestHandle &request)
{
	RequestHandle opened(new Request(connection));
	opened->url = std::string(address.secure ? "https" : "http") + "://" + address.host + ":" +
		      std::to_string(address.port) + address.target;

	CURL *easy = connection.easy;
	CURLcode code = CURLE_OK;
	set_option(easy, code, CURLOPT_URL, opened->url.c_str());
	set_option(easy, code, CURLOPT_HTTPGET, 1L);
	set_option(easy, code, CURLOPT_USERAGENT, "vexa-obs");
	set_option(easy, code, CURLOPT_HEADERFUNCTION, on_header);
	set_option(easy, code, CURLOPT_HEADERDATA, static_cast<void *>(opened.get()));
	set_option(easy, code, CURLOPT_WRITEFUNCTION, on_body);
	set_option(easy, code, CURLOPT_WRITEDATA, static_cast<void *>(opened.get()));
	if (code)
		return code;
	request = std::move(opened);
	return 0;
}

ErrorCode send_request(Request &request)
{
	// Redirects are followed here rather than by libcurl, so that the head that counts is
	// known as soon as it has arrived and https is never left for http at any hop.
	for (long redirects = 0;; ++redirects) {
		if (ErrorCode code = start(request))
			return code;
		if (ErrorCode code = drive(request, [&] { return request.head_done || request.finished; }))
			return code;
		if (!request.head_done)
			return request.result != CURLE_OK ? request.result : CURLE_GOT_NOTHING;
		if (!request.redirect)
			return 0;
		if (redirects == max_redirects)
			return CURLE_TOO_MANY_REDIRECTS;
		if (ErrorCode code = follow(request))
			return code;
	}
}

unsigned status_code(Request &request)
{
	long status = 0;
	curl_easy_getinfo(request.connection.easy, CURLINFO_RESPONSE_CODE, &status);
	return status > 0 ? static_cast<unsigned>(status) : 0;
}

ErrorCode read_data(Request &request, char *buffer, size_t size, size_t &count)
{
	count = 0;
	if (ErrorCode code =
		    drive(request, [&] { return request.pending_offset < request.pending.size() || request.finished; }))
		return code;
	const size_t available = request.pending.size() - request.pending_offset;
	if (available == 0)
		return request.result; // the transfer has ended: complete, or its failure
	count = std::min(size, available);
	std::memcpy(buffer, request.pending.data() + request.pending_offset, count);
	request.pending_offset += count;
	if (request.pending_offset == request.pending.size()) {
		request.pending.clear();
		request.pending_offset = 0;
	}
	return 0;
}

void close_request(Request &request)
{
	const bool was_closed = request.closed.exchange(true, std::memory_order_acq_rel);
	assert(!was_closed && "a request is closed exactly once");
	(void)was_closed;
	curl_multi_wakeup(request.connection.session.multi);
}

} // namespace http_backend
