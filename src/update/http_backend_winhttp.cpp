// The HTTP client's platform side on WinHTTP. WinHTTP forbids closing a handle while
// a synchronous call on it is in progress, so the session is asynchronous and each step
// waits for its completion here, which keeps the steps blocking for their caller. Only
// the calling thread ever touches the request handle: close_request merely signals,
// and the waiting step closes the handle itself, which makes WinHTTP abort its I/O.

#include "update/http_backend.hpp"

#include <windows.h>
#include <winhttp.h>

#include <atomic>
#include <cassert>
#include <memory>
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

// The number of the platform call that has just failed, read before anything else can
// change it. A failure that left no number must still not pass for success.
ErrorCode failure_code(DWORD code)
{
	return code != 0 ? code : ERROR_WINHTTP_INTERNAL_ERROR;
}

ErrorCode last_error()
{
	return failure_code(GetLastError());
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

ErrorCode cancel(Request &request)
{
	shut(request);
	return ERROR_WINHTTP_OPERATION_CANCELLED;
}

// Waits for the step just started: its own result, or the cancellation.
ErrorCode finish(Request &request)
{
	const HANDLE events[] = {request.cancelled.handle, request.completed.handle};
	const DWORD woken = WaitForMultipleObjects(2, events, FALSE, INFINITE);
	if (woken == WAIT_OBJECT_0)
		return cancel(request);
	if (woken != WAIT_OBJECT_0 + 1) {
		const ErrorCode code = last_error();
		shut(request); // the step may still be running; nothing may outlive it
		return code;
	}
	return request.error;
}

} // namespace

namespace http_backend {

ErrorCode split_url(const std::string &url, Address &address)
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
	return 0;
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

ErrorCode open_session(SessionHandle &session)
{
	HINTERNET handle = WinHttpOpen(L"vexa-obs", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
				       WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
	if (!handle)
		return last_error();
	session.reset(new Session{handle});
	// Resolve, connect, send, receive. Defaults stay in force where this fails.
	WinHttpSetTimeouts(handle, 15000, 15000, 30000, 60000);
	return 0;
}

ErrorCode open_connection(Session &session, const Address &address, ConnectionHandle &connection)
{
	HINTERNET handle =
		WinHttpConnect(session.handle, address.host.c_str(), static_cast<INTERNET_PORT>(address.port), 0);
	if (!handle)
		return last_error();
	connection.reset(new Connection{handle});
	return 0;
}

ErrorCode open_request(Connection &connection, const Address &address, RequestHandle &request)
{
	// Owned plainly until the status callback is in place.
	std::unique_ptr<Request> opened(new Request);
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
		const ErrorCode code = last_error();
		WinHttpCloseHandle(opened->handle); // no callback to wait for
		return code;
	}
	opened->handle_open = true;
	request.reset(opened.release());
	return 0;
}

ErrorCode send_request(Request &request)
{
	if (is_cancelled(request))
		return cancel(request);
	const DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&request);
	if (!WinHttpSendRequest(request.handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
				context))
		return last_error();
	if (ErrorCode code = finish(request))
		return code;
	if (is_cancelled(request))
		return cancel(request);
	if (!WinHttpReceiveResponse(request.handle, nullptr))
		return last_error();
	return finish(request);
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

ErrorCode read_data(Request &request, char *buffer, size_t size, size_t &count)
{
	count = 0;
	if (is_cancelled(request))
		return cancel(request);
	request.bytes = 0;
	// The count arrives with the completion; asynchronous reads must not be given one.
	if (!WinHttpReadData(request.handle, buffer, static_cast<DWORD>(size), nullptr))
		return last_error();
	if (ErrorCode code = finish(request))
		return code;
	count = request.bytes;
	return 0;
}

void close_request(Request &request)
{
	const bool was_closed = request.closed.exchange(true, std::memory_order_acq_rel);
	assert(!was_closed && "a request is closed exactly once");
	(void)was_closed;
	SetEvent(request.cancelled.handle);
}

} // namespace http_backend
