#pragma once

// A FIFO at a name the module writes, and a bound on what it can do to a test: code that
// opens it for writing blocks until a reader comes, so when the test is still running after
// a few seconds the FIFO's reading end is opened and drained. The test then fails on what
// it checks instead of hanging until its time limit.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

class FifoUnblocker {
public:
	// Makes the FIFO at `path` (which must not exist); throws when it cannot.
	explicit FifoUnblocker(const std::filesystem::path &path,
			       std::chrono::milliseconds patience = std::chrono::seconds(5));
	~FifoUnblocker();
	FifoUnblocker(const FifoUnblocker &) = delete;
	FifoUnblocker &operator=(const FifoUnblocker &) = delete;

	// Whether the reading end had to be opened: something waited on the FIFO.
	bool was_needed() const { return needed.load(); }

private:
	void watch(std::filesystem::path path, std::chrono::milliseconds patience);

	std::mutex mutex;
	std::condition_variable finished;
	bool done = false;
	std::atomic<bool> needed{false};
	std::thread watcher;
};
