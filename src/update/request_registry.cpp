#include "update/request_registry.hpp"

#include "update/http_client.hpp"

namespace {

// Made when first used, which the state record's constructor does: statics go in the
// reverse order of their making, so the registry outlives the state, whose destructor
// closes the requests and joins the worker that uses them.
RequestRegistry &registry_instance()
{
	static RequestRegistry registry;
	return registry;
}

} // namespace

void make_request_registry()
{
	registry_instance();
}

bool register_request(http_backend::Request *handle)
{
	RequestRegistry &registry = registry_instance();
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
	RequestRegistry &registry = registry_instance();
	std::lock_guard<std::mutex> lock(registry.mutex);
	if (registry.requests.erase(handle) != 0)
		http_backend::close_request(*handle);
}

void close_all_requests()
{
	RequestRegistry &registry = registry_instance();
	std::lock_guard<std::mutex> lock(registry.mutex);
	registry.closing = true;
	for (http_backend::Request *handle : registry.requests)
		http_backend::close_request(*handle);
	registry.requests.clear();
}

bool requests_closed()
{
	RequestRegistry &registry = registry_instance();
	std::lock_guard<std::mutex> lock(registry.mutex);
	return registry.closing;
}
