#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

// A text as large as the database that several threads read and nobody changes once it is
// made; the last owner frees it.
using SharedText = std::shared_ptr<const std::string>;

// Letting go of the texts of a database is work too (tens of megabytes back to the
// system): it is done on a thread of its own, never on OBS's interface thread.
class BackgroundRelease {
public:
	BackgroundRelease() = default;
	BackgroundRelease(const BackgroundRelease &) = delete;
	BackgroundRelease &operator=(const BackgroundRelease &) = delete;
	~BackgroundRelease() { wait(); }

	// Drops the caller's references to `texts` on another thread. The previous release,
	// milliseconds long, has ended long before the next one comes. Without a thread they
	// go here.
	void release(std::vector<SharedText> texts);

	// Until everything handed over has gone: before the module's code goes.
	void wait();

private:
	std::thread thread;
};
