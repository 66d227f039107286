#include "fifo_unblocker.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

FifoUnblocker::FifoUnblocker(const std::filesystem::path &path, std::chrono::milliseconds patience)
{
	if (mkfifo(path.c_str(), 0644) != 0)
		throw std::runtime_error("cannot make a FIFO at " + path.string());
	watcher = std::thread([this, path, patience] { watch(path, patience); });
}

FifoUnblocker::~FifoUnblocker()
{
	{
		std::lock_guard<std::mutex> lock(mutex);
		done = true;
	}
	finished.notify_all();
	watcher.join();
}

void FifoUnblocker::watch(std::filesystem::path path, std::chrono::milliseconds patience)
{
	std::unique_lock<std::mutex> lock(mutex);
	if (finished.wait_for(lock, patience, [this] { return done; }))
		return;
	needed = true;
	// Opening the reading end without blocking lets a blocked writer's open return; what it
	// writes is read away until the test ends, so that its writes do not block either.
	const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	char buffer[65536];
	while (!finished.wait_for(lock, std::chrono::milliseconds(5), [this] { return done; }))
		if (reader >= 0)
			while (::read(reader, buffer, sizeof(buffer)) > 0) {
			}
	if (reader >= 0)
		::close(reader);
}
