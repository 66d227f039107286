#include "update/http_client.hpp"

#include "update/http_backend.hpp"
#include "update/request_registry.hpp"

#include <vector>

namespace {

using http_backend::ErrorCode;

constexpr size_t read_buffer_size = 65536;

// The text of a failed platform step: the reason, then the client's number for the failure.
std::string error_text(const char *reason, ErrorCode code)
{
	return std::string(reason) + " (код " + std::to_string(code) + ")";
}

// Everything between registration and unregistration: the only part that waits on the network.
bool exchange(http_backend::Request &request, std::string &body, std::string &error, uint64_t max_bytes)
{
	if (ErrorCode code = http_backend::send_request(request)) {
		error = error_text("сервер не ответил", code);
		return false;
	}
	const unsigned status = http_backend::status_code(request);
	if (status != 200) {
		error = "сервер ответил " + std::to_string(status);
		return false;
	}

	body.clear();
	std::vector<char> buffer(read_buffer_size);
	for (;;) {
		size_t count = 0;
		if (ErrorCode code = http_backend::read_data(request, buffer.data(), buffer.size(), count)) {
			error = error_text("обрыв при скачивании", code);
			return false;
		}
		// Only a read of nothing ends the body; a short read does not.
		if (count == 0)
			return true;
		body.append(buffer.data(), count);
		if (body.size() > max_bytes) {
			error = "слишком большой ответ";
			return false;
		}
	}
}

} // namespace

bool http_get(const std::string &url, std::string &body, std::string &error, uint64_t max_bytes, std::string *)
{
	http_backend::Address address;
	if (ErrorCode code = http_backend::split_url(url, address)) {
		error = error_text("неверный адрес", code);
		return false;
	}
	// Declared in this order so that they are released in the reverse one on every return.
	http_backend::SessionHandle session;
	if (ErrorCode code = http_backend::open_session(session)) {
		error = error_text("WinHttpOpen", code);
		return false;
	}
	http_backend::ConnectionHandle connection;
	if (ErrorCode code = http_backend::open_connection(*session, address, connection)) {
		error = error_text("нет соединения", code);
		return false;
	}
	http_backend::RequestHandle request;
	if (ErrorCode code = http_backend::open_request(*connection, address, request)) {
		error = error_text("WinHttpOpenRequest", code);
		return false;
	}
	if (!register_request(request.get())) {
		error = "OBS закрывается";
		return false;
	}
	const bool result = exchange(*request, body, error, max_bytes);
	unregister_request(request.get());
	return result;
}
