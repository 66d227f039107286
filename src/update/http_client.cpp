#include "update/http_client.hpp"

#include "update/failure_reasons.hpp"
#include "update/http_backend.hpp"
#include "update/request_registry.hpp"
#include "core/allocation_failure.hpp"

#include <algorithm>

namespace {

using http_backend::Error;

// The bound of a whole request: enough for the name lookup, the connection, TLS and the
// server's first answer, plus the whole cap at 32 KiB/s (256 kbit/s, a poor mobile link).
// That gives 62 s for the 64 KiB advertisement and 572 s for the 16 MiB archive, so both
// requests of a check end within the 15 minutes before the next one.
constexpr std::chrono::seconds base_time(60);
constexpr uint64_t slowest_honest_rate = 32 * 1024; // bytes per second

// A body is reserved at once up to this size; beyond it, it grows as it arrives.
constexpr uint64_t largest_reservation = 64 << 20;

// The text of a failed platform step: the reason, then the client's number for the failure.
std::string error_text(const char *reason, const Error &failure)
{
	return std::string(reason) + " (код " + std::to_string(failure.code) + ")";
}

std::string trimmed(std::string text)
{
	while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
		text.pop_back();
	return text;
}

// One failed call: `error` gets its text; `detail`, when asked for, the client's words for
// the failure's code, or nothing when the failure has no code.
class Outcome {
public:
	Outcome(std::string &error, std::string *detail) : error(error), detail(detail) {}
	bool fail(const char *reason, const Error &failure)
	{
		error = error_text(reason, failure);
		if (detail)
			*detail = trimmed(failure.detail);
		return false;
	}
	bool fail(std::string reason)
	{
		error = std::move(reason);
		if (detail)
			detail->clear();
		return false;
	}

private:
	std::string &error;
	std::string *detail;
};

// The reason of a failed step that may be a refused answer.
const char *reason_of(const Error &failure, const char *otherwise)
{
	if (failure.folded)
		return failure_reason::folded_header;
	return failure.refused ? failure_reason::refused : otherwise;
}

// Everything between registration and unregistration: the only part that waits on the network.
bool exchange(http_backend::Request &request, http_backend::Body &body, Outcome &outcome)
{
	if (Error failure = http_backend::send_request(request, body))
		return outcome.fail(reason_of(failure, failure_reason::no_answer), failure);
	if (body.status() != 200)
		return outcome.fail(std::string(failure_reason::status) + " " + std::to_string(body.status()));
	Error failure;
	if (!body.too_large() && !body.complete())
		failure = http_backend::receive_body(request, body);
	if (body.complete())
		return true;
	if (body.too_large())
		return outcome.fail(failure_reason::too_large);
	if (failure)
		return outcome.fail(reason_of(failure, failure_reason::cut_off), failure);
	return true;
}

} // namespace

namespace http_backend {

void Body::start(unsigned status, std::optional<uint64_t> length)
{
	status_code = status;
	if (status != 200)
		return; // the caller's string stays as it was
	bytes.clear();
	announced = length;
	if (length && *length > max_bytes && !enough) {
		over_cap = true;
		return;
	}
	allocation_point("download");
	bytes.reserve(static_cast<size_t>(std::min({length.value_or(max_bytes), max_bytes, largest_reservation})));
	receiving = true;
}

// Asked each time the body has grown.
bool Body::has_enough()
{
	if (progress)
		progress(bytes.size(), announced);
	if (enough && enough(bytes)) {
		enough_received = true;
		receiving = false;
	}
	return enough_received;
}

bool Body::append(const char *data, size_t size)
{
	if (!receiving)
		return false;
	// The cap is a number of bytes, not of pieces: the bytes of a piece that fit are
	// taken, and may be all the caller needs.
	const uint64_t left = max_bytes - bytes.size();
	const size_t taken = static_cast<size_t>(std::min<uint64_t>(size, left));
	bytes.append(data, taken);
	if (taken > 0 && has_enough())
		return false;
	if (taken < size) {
		over_cap = true;
		receiving = false;
		return false;
	}
	return true;
}

char *Body::room(size_t wanted, size_t &size)
{
	room_start = bytes.size();
	const uint64_t left = receiving ? max_bytes - bytes.size() : 0;
	room_is_spare = left == 0;
	if (room_is_spare) {
		size = 1;
		return &spare;
	}
	size = static_cast<size_t>(std::min<uint64_t>(wanted, left));
	bytes.resize(room_start + size);
	return &bytes[room_start];
}

bool Body::commit(size_t count)
{
	if (room_is_spare) {
		room_is_spare = false;
		if (count == 0)
			return true;
		over_cap = receiving;
		receiving = false;
		return false;
	}
	bytes.resize(room_start + count);
	return count == 0 || !has_enough();
}

} // namespace http_backend

std::chrono::milliseconds request_time_limit(uint64_t max_bytes)
{
	return base_time + std::chrono::seconds((max_bytes + slowest_honest_rate - 1) / slowest_honest_rate);
}

bool http_get_within(std::chrono::milliseconds time_limit, const std::string &url, std::string &body,
		     std::string &error, uint64_t max_bytes, std::string *detail, const EnoughReceived &enough,
		     const ReceivedSoFar &progress)
{
	Outcome outcome(error, detail);
	// Declared before the handles: the request feeds it until it is released.
	http_backend::Body received(body, max_bytes, enough, progress);
	http_backend::Address address;
	if (Error failure = http_backend::split_url(url, address))
		return outcome.fail(failure_reason::bad_address, failure);
	// Declared in this order so that they are released in the reverse one on every return.
	http_backend::SessionHandle session;
	if (Error failure = http_backend::open_session(session))
		return outcome.fail("WinHttpOpen", failure);
	http_backend::ConnectionHandle connection;
	if (Error failure = http_backend::open_connection(*session, address, connection))
		return outcome.fail(failure_reason::no_connection, failure);
	http_backend::RequestHandle request;
	if (Error failure = http_backend::open_request(*connection, address, time_limit, request))
		return outcome.fail("WinHttpOpenRequest", failure);
	if (!register_request(request.get()))
		return outcome.fail(failure_reason::closing);
	// Unregistered on every way out, before the handle goes: a failed allocation throws.
	const struct Registered {
		http_backend::Request *handle;
		~Registered() { unregister_request(handle); }
	} registered{request.get()};
	return exchange(*request, received, outcome);
}

bool http_get(const std::string &url, std::string &body, std::string &error, uint64_t max_bytes, std::string *detail,
	      const EnoughReceived &enough, const ReceivedSoFar &progress)
{
	return http_get_within(request_time_limit(max_bytes), url, body, error, max_bytes, detail, enough, progress);
}
