// The HTTP client's platform side on WinHTTP. WinHTTP forbids closing a handle while
// a synchronous call on it is in progress, so the session is asynchronous and each step
// waits for its completion here, which keeps the steps blocking for their caller. Only
// the calling thread ever touches the request handle: close_request merely signals,
// and the waiting step closes the handle itself, which makes WinHTTP abort its I/O. The
// same happens when the request's time is up. Reads go straight into the body.

#include "update/http_backend.hpp"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace {

// A Windows event object, closed with its owner.
class Event {
public:
	Event() = default;
	~Event()
	{
		if (handle)
			CloseHandle(handle);
	}
	Event(const Event &) = delete;
	Event &operator=(const Event &) = delete;

	bool create(bool manual_reset)
	{
		handle = CreateEventW(nullptr, manual_reset, FALSE, nullptr);
		return handle != nullptr;
	}
	HANDLE handle = nullptr;
};

} // namespace

namespace http_backend {

struct Session {
	HINTERNET handle;
};

struct Connection {
	HINTERNET handle;
};

struct Request {
	HINTERNET handle = nullptr; // touched by the calling thread only
	bool handle_open = false;
	std::chrono::steady_clock::time_point deadline;
	Event completed; // auto-reset: the step in progress has finished
	Event cancelled; // set by close_request, from any thread
	Event gone;      // WinHTTP has made its last callback for the request
	// Written by the status callback before it sets `completed`.
	DWORD error = 0;
	DWORD bytes = 0;
	std::atomic<bool> closed{false};
};

} // namespace http_backend

namespace {

using namespace http_backend;

// One read asks for this much: WinHTTP copies from its own buffer into the body.
constexpr DWORD read_size = 65536;

// A failure that left no number must still not pass for success.
DWORD failure_code(DWORD code)
{
	return code != 0 ? code : ERROR_WINHTTP_INTERNAL_ERROR;
}

std::string wide_to_utf8(const wchar_t *text, int length)
{
	const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
	if (size <= 0)
		return std::string();
	std::string utf8(static_cast<size_t>(size), '\0');
	WideCharToMultiByte(CP_UTF8, 0, text, length, utf8.data(), size, nullptr, nullptr);
	return utf8;
}

std::string format_message(DWORD source, HMODULE module, DWORD code)
{
	wchar_t *text = nullptr;
	const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | source,
					    module, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
	std::string message = length ? wide_to_utf8(text, static_cast<int>(length)) : std::string();
	LocalFree(text);
	return message;
}

// The system's message for `code`. WinHTTP's own codes have their texts in winhttp.dll;
// the system's table is asked when that has none.
std::string message_of(DWORD code)
{
	if (code >= WINHTTP_ERROR_BASE && code < WINHTTP_ERROR_BASE + 1000) {
		if (const HMODULE winhttp = GetModuleHandleW(L"winhttp.dll")) {
			std::string message = format_message(FORMAT_MESSAGE_FROM_HMODULE, winhttp, code);
			if (!message.empty())
				return message;
		}
	}
	return format_message(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code);
}

// The failures of an answer that came but that HTTP, or WinHTTP's bounds, do not allow.
bool is_refusal(DWORD code)
{
	switch (code) {
	case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
	case ERROR_WINHTTP_INVALID_HEADER:
	case ERROR_WINHTTP_REDIRECT_FAILED:
	case ERROR_WINHTTP_HEADER_COUNT_EXCEEDED:
	case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW:
	case ERROR_WINHTTP_CHUNKED_ENCODING_HEADER_SIZE_OVERFLOW:
	case ERROR_WINHTTP_RESPONSE_DRAIN_OVERFLOW:
		return true;
	default:
		return false;
	}
}

Error failure(DWORD code)
{
	code = failure_code(code);
	return {code, message_of(code), is_refusal(code)};
}

// The failure of the platform call that has just failed, its number read before anything
// else can change it.
Error last_error()
{
	return failure(GetLastError());
}

std::wstring utf8_to_wide(const std::string &text)
{
	if (text.empty())
		return std::wstring();
	// Not strict: bytes that are not UTF-8 become replacement characters, not a failure.
	const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
	if (length <= 0)
		return std::wstring();
	std::wstring wide(static_cast<size_t>(length), L'\0');
	MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
	return wide;
}

// Runs on WinHTTP's threads, or on the calling one inside the call that started a step.
void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information, DWORD length)
{
	Request *request = reinterpret_cast<Request *>(context);
	if (!request)
		return;
	switch (status) {
	case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
	case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
		request->error = 0;
		SetEvent(request->completed.handle);
		break;
	case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
		request->error = 0;
		request->bytes = length;
		SetEvent(request->completed.handle);
		break;
	case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
		request->error = failure_code(static_cast<const WINHTTP_ASYNC_RESULT *>(information)->dwError);
		SetEvent(request->completed.handle);
		break;
	case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
		// The last touch: the request may be freed the moment this is set.
		SetEvent(request->gone.handle);
		break;
	default:
		break;
	}
}

// Closes the request handle, which aborts a step in progress, and waits until WinHTTP
// is done with the request, so that no late completion writes into a buffer or into
// the request after they are gone.
void shut(Request &request)
{
	if (!request.handle_open)
		return;
	request.handle_open = false;
	WinHttpCloseHandle(request.handle);
	WaitForSingleObject(request.gone.handle, INFINITE);
}

bool is_cancelled(Request &request)
{
	return WaitForSingleObject(request.cancelled.handle, 0) == WAIT_OBJECT_0;
}

Error cancel(Request &request)
{
	shut(request);
	return failure(ERROR_WINHTTP_OPERATION_CANCELLED);
}

Error time_up(Request &request)
{
	shut(request);
	return failure(ERROR_WINHTTP_TIMEOUT);
}

// What is left of the request's time, in whole milliseconds rounded up.
DWORD time_left(const Request &request)
{
	const auto left = request.deadline - std::chrono::steady_clock::now();
	if (left <= left.zero())
		return 0;
	const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
	return static_cast<DWORD>(std::min<long long>(milliseconds, INFINITE - 1));
}

// Before a step starts: false with the failure when the request is closed or out of time.
bool may_start(Request &request, Error &result)
{
	if (is_cancelled(request))
		result = cancel(request);
	else if (time_left(request) == 0)
		result = time_up(request);
	else
		return true;
	return false;
}

// Waits for the step just started: its own result, the cancellation or the end of the
// request's time.
Error finish(Request &request)
{
	const HANDLE events[] = {request.cancelled.handle, request.completed.handle};
	const DWORD woken = WaitForMultipleObjects(2, events, FALSE, time_left(request));
	if (woken == WAIT_OBJECT_0)
		return cancel(request);
	if (woken == WAIT_TIMEOUT)
		return time_up(request);
	if (woken != WAIT_OBJECT_0 + 1) {
		const Error code = last_error();
		shut(request); // the step may still be running; nothing may outlive it
		return code;
	}
	return request.error ? failure(request.error) : Error{};
}

// A header of the response as text; empty when it is absent.
std::wstring header_text(Request &request, DWORD which)
{
	DWORD size = 0;
	WinHttpQueryHeaders(request.handle, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
			    WINHTTP_NO_HEADER_INDEX);
	if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0)
		return std::wstring();
	std::wstring text(size / sizeof(wchar_t), L'\0');
	if (!WinHttpQueryHeaders(request.handle, which, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
				 WINHTTP_NO_HEADER_INDEX))
		return std::wstring();
	text.resize(size / sizeof(wchar_t));
	return text;
}

std::wstring lowered(std::wstring text)
{
	for (wchar_t &c : text)
		if (c >= L'A' && c <= L'Z')
			c = static_cast<wchar_t>(c - L'A' + L'a');
	return text;
}

// Whether every coding of the comma-separated list is `allowed` (an empty list passes).
bool only_codings(const std::wstring &codings, const wchar_t *allowed)
{
	const std::wstring text = lowered(codings);
	for (size_t begin = 0; begin <= text.size();) {
		size_t end = text.find(L',', begin);
		if (end == std::wstring::npos)
			end = text.size();
		const size_t first = text.find_first_not_of(L" \t", begin);
		const size_t last = text.find_last_not_of(L" \t", end == 0 ? 0 : end - 1);
		if (first < end && last != std::wstring::npos && last >= first &&
		    text.compare(first, last - first + 1, allowed) != 0)
			return false;
		begin = end + 1;
	}
	return true;
}

// Git servers send no transfer coding but chunked, and none other is accepted: a
// compressed one would be expanded beyond what any cap sees.
bool only_chunked(const std::wstring &codings)
{
	return only_codings(codings, L"chunked");
}

std::optional<uint64_t> announced_length(Request &request, const std::wstring &codings)
{
	if (!codings.empty())
		return std::nullopt; // chunked: a Content-Length beside it does not count
	const std::wstring text = header_text(request, WINHTTP_QUERY_CONTENT_LENGTH);
	if (text.empty() || text.find_first_not_of(L"0123456789") != std::wstring::npos)
		return std::nullopt;
	uint64_t length = 0;
	for (wchar_t digit : text) {
		if (length > (UINT64_MAX - 9) / 10)
			return UINT64_MAX; // beyond every cap
		length = length * 10 + uint64_t(digit - L'0');
	}
	return length;
}

// Whether a line of the head continues the one before it (obsolete line folding). How
// WinHTTP reads such a line is not documented, so the head as received is asked.
bool has_folded_line(Request &request)
{
	const std::wstring head = header_text(request, WINHTTP_QUERY_RAW_HEADERS_CRLF);
	for (size_t end = head.find(L"\r\n"); end != std::wstring::npos; end = head.find(L"\r\n", end + 2)) {
		if (end + 2 < head.size() && (head[end + 2] == L' ' || head[end + 2] == L'\t'))
			return true;
	}
	return false;
}

unsigned status_code(Request &request)
{
	DWORD status = 0;
	DWORD size = sizeof status;
	// A failed query leaves 0, which no caller takes for success.
	WinHttpQueryHeaders(request.handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
			    WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
	return status;
}

} // namespace

namespace http_backend {

Error split_url(const std::string &url, Address &address)
{
	const std::wstring wide = utf8_to_wide(url);
	URL_COMPONENTS parts{};
	parts.dwStructSize = sizeof parts;
	// -1: point into the URL rather than copy; only these three parts are asked for.
	parts.dwHostNameLength = static_cast<DWORD>(-1);
	parts.dwUrlPathLength = static_cast<DWORD>(-1);
	parts.dwExtraInfoLength = static_cast<DWORD>(-1);
	if (!WinHttpCrackUrl(wide.c_str(), 0, 0, &parts))
		return last_error();

	address.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
	address.host.assign(parts.lpszHostName, parts.dwHostNameLength);
	address.port = parts.nPort;
	address.target.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
	// The query, "?" included, goes out as part of the target.
	if (parts.lpszExtraInfo)
		address.target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
	return {};
}

void release(Session *session)
{
	WinHttpCloseHandle(session->handle);
	delete session;
}

void release(Connection *connection)
{
	WinHttpCloseHandle(connection->handle);
	delete connection;
}

void release(Request *request)
{
	shut(*request);
	delete request;
}

Error open_session(SessionHandle &session)
{
	HINTERNET handle = WinHttpOpen(L"vexa-obs", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
				       WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
	if (!handle)
		return last_error();
	session.reset(new Session{handle});
	// Resolve, connect, send, receive. Defaults stay in force where this fails.
	WinHttpSetTimeouts(handle, 15000, 15000, 30000, 60000);
	return {};
}

Error open_connection(Session &session, const Address &address, ConnectionHandle &connection)
{
	HINTERNET handle =
		WinHttpConnect(session.handle, address.host.c_str(), static_cast<INTERNET_PORT>(address.port), 0);
	if (!handle)
		return last_error();
	connection.reset(new Connection{handle});
	return {};
}

Error open_request(Connection &connection, const Address &address, std::chrono::milliseconds time_limit,
		   RequestHandle &request)
{
	// Owned plainly until the status callback is in place.
	std::unique_ptr<Request> opened(new Request);
	opened->deadline = std::chrono::steady_clock::now() + time_limit;
	if (!opened->completed.create(false) || !opened->cancelled.create(true) || !opened->gone.create(true))
		return last_error();
	opened->handle =
		WinHttpOpenRequest(connection.handle, L"GET", address.target.c_str(), nullptr, WINHTTP_NO_REFERER,
				   WINHTTP_DEFAULT_ACCEPT_TYPES, address.secure ? WINHTTP_FLAG_SECURE : 0);
	if (!opened->handle)
		return last_error();
	// The context is set before anything is sent, so that even a request closed unsent
	// reports its closing to the callback, which shut waits for.
	DWORD_PTR context = reinterpret_cast<DWORD_PTR>(opened.get());
	if (!WinHttpSetOption(opened->handle, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context) ||
	    WinHttpSetStatusCallback(opened->handle, on_status,
				     WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
				     0) == WINHTTP_INVALID_STATUS_CALLBACK) {
		const Error code = last_error();
		WinHttpCloseHandle(opened->handle); // no callback to wait for
		return code;
	}
	opened->handle_open = true;
	request.reset(opened.release());
	return {};
}

Error send_request(Request &request, Body &body)
{
	Error result;
	if (!may_start(request, result))
		return result;
	const DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&request);
	if (!WinHttpSendRequest(request.handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
				context))
		return last_error();
	if (Error code = finish(request))
		return code;
	if (!may_start(request, result))
		return result;
	if (!WinHttpReceiveResponse(request.handle, nullptr))
		return last_error();
	if (Error code = finish(request))
		return code;
	if (has_folded_line(request)) {
		Error refusal = failure(ERROR_WINHTTP_INVALID_SERVER_RESPONSE);
		refusal.detail = folded_line_detail;
		refusal.folded = true;
		return refusal;
	}
	const std::wstring codings = header_text(request, WINHTTP_QUERY_TRANSFER_ENCODING);
	if (!only_chunked(codings))
		return failure(ERROR_WINHTTP_INVALID_SERVER_RESPONSE);
	const unsigned status = status_code(request);
	// No content coding is asked for, and WinHTTP decodes none: a body in one is not the
	// content the caller reads.
	if (status == 200 && !only_codings(header_text(request, WINHTTP_QUERY_CONTENT_ENCODING), L"identity"))
		return failure(ERROR_WINHTTP_INVALID_SERVER_RESPONSE);
	body.start(status, announced_length(request, codings));
	return {};
}

Error receive_body(Request &request, Body &body)
{
	for (;;) {
		Error result;
		if (!may_start(request, result))
			return result;
		size_t size = 0;
		char *room = body.room(read_size, size);
		request.bytes = 0;
		// The count arrives with the completion; asynchronous reads must not be given one.
		if (!WinHttpReadData(request.handle, room, static_cast<DWORD>(size), nullptr)) {
			const Error code = last_error();
			body.commit(0);
			return code;
		}
		if (Error code = finish(request)) {
			body.commit(0); // a late completion cannot write into it: shut has waited
			return code;
		}
		const size_t count = request.bytes;
		// Only a read of nothing ends the body; a short read does not.
		if (!body.commit(count) || count == 0)
			return {};
	}
}

void close_request(Request &request)
{
	const bool was_closed = request.closed.exchange(true, std::memory_order_acq_rel);
	assert(!was_closed && "a request is closed exactly once");
	(void)was_closed;
	SetEvent(request.cancelled.handle);
}

} // namespace http_backend
