#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

// How far the archive's download has come: written by the update worker, read by the
// settings dialog. Only atomics, so the worker needs nothing else of the module's state,
// and it records nothing while no dialog watches.
class DownloadProgress {
public:
	struct Figures {
		uint64_t received;
		std::optional<uint64_t> total; // when the server announced the length
	};

	// User-interface thread: a dialog shows the figures from now on, or no more.
	void watch(bool watching) { watched.store(watching, std::memory_order_relaxed); }

	// Worker thread: a download starts, has received this much in all, ends.
	void begin()
	{
		received.store(none, std::memory_order_relaxed);
		running.store(true, std::memory_order_release);
	}
	void advance(uint64_t received_bytes, std::optional<uint64_t> total_bytes)
	{
		if (!watched.load(std::memory_order_relaxed))
			return;
		total.store(total_bytes.value_or(none), std::memory_order_relaxed);
		received.store(received_bytes, std::memory_order_release);
	}
	void end() { running.store(false, std::memory_order_release); }

	// The figures of the download under way, once it has reported any to a watcher.
	std::optional<Figures> figures() const
	{
		if (!running.load(std::memory_order_acquire))
			return std::nullopt;
		const uint64_t so_far = received.load(std::memory_order_acquire);
		if (so_far == none)
			return std::nullopt;
		const uint64_t announced = total.load(std::memory_order_relaxed);
		return Figures{so_far, announced == none ? std::nullopt : std::optional<uint64_t>(announced)};
	}

private:
	static constexpr uint64_t none = UINT64_MAX;
	std::atomic<bool> watched{false};
	std::atomic<bool> running{false};
	std::atomic<uint64_t> received{none};
	std::atomic<uint64_t> total{none};
};

// Watches a download for as long as it lives (a dialog's).
class DownloadWatch {
public:
	explicit DownloadWatch(std::shared_ptr<DownloadProgress> progress) : progress(std::move(progress))
	{
		this->progress->watch(true);
	}
	~DownloadWatch() { progress->watch(false); }
	DownloadWatch(const DownloadWatch &) = delete;
	DownloadWatch &operator=(const DownloadWatch &) = delete;

private:
	std::shared_ptr<DownloadProgress> progress;
};
