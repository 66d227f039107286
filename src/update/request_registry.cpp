/*
 * Keeps the open requests in one mutex-guarded set, so a handle is either in it before the closing
 * sweep, which closes it, or refused and closed on arrival.
 */
#include "update/request_registry.hpp"

#include "update/http_client.hpp"

namespace {

RequestRegistry registry;

} // namespace

bool register_request(http_backend::Request *handle)
{
	std::lock_guard<std::mutex> lock(registry.mutex);
	if (registry.closing) {
		http_backend::close_request(*handle);
		return false;
	}
	registry.requests.insert(handle);
	return true;
}

void unregister_request(http_backend::Request *handle)
{
	std::lock_guard<std::mutex> lock(registry.mutex);
	if (registry.requests.erase(handle) != 0)
		http_backend::close_request(*handle);
}

void close_all_requests()
{
	std::lock_guard<std::mutex> lock(registry.mutex);
	// Set under the sweep's own lock, so no request can slip into the cleared set afterwards.
	registry.closing = true;
	for (http_backend::Request *handle : registry.requests)
		http_backend::close_request(*handle);
	registry.requests.clear();
}

bool requests_closed()
{
	std::lock_guard<std::mutex> lock(registry.mutex);
	return registry.closing;
}
