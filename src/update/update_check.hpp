#pragma once

#include "core/download_pacing.hpp"
#include "update/download_preparation.hpp"

#include <memory>
#include <string>

class DownloadProgress;

class QObject;

// What one worker run gets from the user-interface thread, by value: the worker
// never reads PluginState.
struct UpdateTask {
	std::string head;
	bool has_data = false;
	// Where the result is posted: it lives on the user-interface thread until OBS exits.
	QObject *receiver = nullptr;
	// A copy of what the earlier checks learned; the worker only asks it.
	DownloadPacing pacing;
	// Where the archive's download reports how far it has come.
	std::shared_ptr<DownloadProgress> progress;
	// What storing and preparing a downloaded archive needs.
	DownloadContext download;
};

struct PluginState;

// What a worker needs of the state to store and prepare a download, copied now.
DownloadContext download_context(const PluginState &state);

// Launches one background check unless one is running or its result is still to be
// applied; such a trigger is dropped. User-interface thread only.
void start_update();

// The worker thread's body: at most two requests, then exactly one result posted to
// the user-interface thread.
void update_worker(UpdateTask task);
