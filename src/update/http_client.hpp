#pragma once

#include <cstdint>
#include <string>

// One blocking GET. True exactly when the server answered 200 and the whole body,
// at most `max_bytes` long, is in `body`; `error` is then untouched. On false,
// `error` holds a short Russian reason and `body` is to be ignored.
bool http_get(const std::string &url, std::string &body, std::string &error, uint64_t max_bytes,
	      std::string *detail = nullptr);

// At OBS exit: aborts every open request at once and refuses all later ones.
void close_all_requests();
