#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// One blocking GET. True exactly when the server answered 200 and the whole body,
// at most `max_bytes` long, is in `body`; `error` and `detail` are then untouched. On
// false, `error` holds a short Russian reason and `body` is to be ignored; `detail`, when
// given, gets the HTTP library's own explanation of the failure's code (in English, for
// the log), or is emptied when the failure has no code (a status, the cap, the exit).
// The request as a whole is bounded by request_time_limit(max_bytes).
// `enough`, when given, is asked after each piece of the body that arrives whether the
// body so far holds all the caller needs; true ends the request there as a success. A
// length announced beyond the cap then does not refuse the body before it is seen.
// `progress`, when given, is told after each piece how much of the body has come and the
// length the server announced, if it did.
using EnoughReceived = std::function<bool(const std::string &received)>;
using ReceivedSoFar = std::function<void(uint64_t received, std::optional<uint64_t> announced)>;
bool http_get(const std::string &url, std::string &body, std::string &error, uint64_t max_bytes,
	      std::string *detail = nullptr, const EnoughReceived &enough = nullptr,
	      const ReceivedSoFar &progress = nullptr);

// How long one request with this cap may take from start to end.
std::chrono::milliseconds request_time_limit(uint64_t max_bytes);

// http_get under a bound of the caller's choosing; the tests' trickling servers need a
// short one.
bool http_get_within(std::chrono::milliseconds time_limit, const std::string &url, std::string &body,
		     std::string &error, uint64_t max_bytes, std::string *detail = nullptr,
		     const EnoughReceived &enough = nullptr, const ReceivedSoFar &progress = nullptr);

// At OBS exit: aborts every open request at once and refuses all later ones.
void close_all_requests();

// Whether close_all_requests has run: OBS is exiting, and the worker's other long steps
// end early too.
bool requests_closed();
