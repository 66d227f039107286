#pragma once

// The requests now open, so that OBS's exit can close them all at once and refuse new ones.

#include "update/http_backend.hpp"

#include <mutex>
#include <set>

struct RequestRegistry {
	std::mutex mutex;     // held only for one set operation and its closes, never across a network wait
	bool closing = false; // set once by close_all_requests, for good
	std::set<http_backend::Request *> requests;
};

// False when OBS is exiting; the request has then been closed already.
bool register_request(http_backend::Request *handle);
// Closes the request unless close_all_requests has done so, so it is closed exactly once.
void unregister_request(http_backend::Request *handle);
// Makes the registry now, so that it outlives what is made after it (static destruction).
void make_request_registry();
