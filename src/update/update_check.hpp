#pragma once

#include "core/download_pacing.hpp"
#include "update/download_preparation.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class DownloadProgress;

class QObject;

// What one worker run gets from the user-interface thread, by value: the worker
// never reads PluginState.
struct UpdateTask {
	// The loaded database's head, or empty.
	std::string head;
	// Where the result is posted: it lives on the user-interface thread until OBS exits.
	QObject *receiver = nullptr;
	// An automatic check downloads only when it starts from here on (none: at once).
	std::optional<DownloadPacing::Clock::time_point> download_from;
	// Where the archive's download reports how far it has come.
	std::shared_ptr<DownloadProgress> progress;
	// What storing and preparing a downloaded archive needs, with the loaded database.
	DownloadContext download;
};

struct PluginState;

// The largest archive the module downloads, and so the largest data.zip it reads.
inline constexpr uint64_t archive_cap = 16777216;

// What a worker needs of the state to store and prepare a download, copied now.
DownloadContext download_context(const PluginState &state);

// Who asked for a check: the start and the timer are paced, a press of the dialog's
// button is the user asking now.
enum class CheckTrigger { automatic, press };

// Launches one background check unless one is running or its result is still to be
// applied; such a trigger is dropped. User-interface thread only.
void start_update(CheckTrigger trigger);

// The worker thread's body: at most two requests, then exactly one result posted to
// the user-interface thread.
void update_worker(UpdateTask task);
