#include "core/background_release.hpp"

#include "core/allocation_failure.hpp"

#include <new>
#include <system_error>
#include <utility>

void BackgroundRelease::release(std::vector<SharedText> texts)
{
	wait();
	try {
		thread = std::thread([texts = std::move(texts)]() mutable {
			try {
				allocation_point("release");
				texts.clear();
			} catch (const std::bad_alloc &) {
				// The texts go with the lambda all the same.
			}
		});
	} catch (const std::system_error &) {
		// The texts went with the lambda that could not start.
	} catch (const std::bad_alloc &) {
		// Likewise: the thread's own record could not be made.
	}
}

void BackgroundRelease::wait()
{
	if (thread.joinable())
		thread.join();
}
