#include "core/background_release.hpp"

#include <system_error>
#include <utility>

void BackgroundRelease::release(std::vector<SharedText> texts)
{
	wait();
	try {
		thread = std::thread([texts = std::move(texts)]() mutable { texts.clear(); });
	} catch (const std::system_error &) {
		// The texts went with the lambda that could not start.
	}
}

void BackgroundRelease::wait()
{
	if (thread.joinable())
		thread.join();
}
