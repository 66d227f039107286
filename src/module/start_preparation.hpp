#pragma once

#include "core/background_release.hpp"
#include "core/channel_settings.hpp"
#include "core/log_message.hpp"
#include "module/cached_database.hpp"

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// What startup reads from disk and composes, ready for the finished-loading event: the page
// script, the cached database, the channel names and the startup script the new docks get.
struct PreparedStart {
	// Where libobs found vexa-obs.js, or empty; the rest is read only when it could be read.
	std::string page_script_path;
	bool page_script_read = false;
	std::string page_script;
	CachedDatabase database;
	ChannelSettings channels;
	// Composed from the three above; null when no channel has a dock.
	SharedText startup_script;
	// What the reading logged (the settings file's warnings), for startup to write in its place.
	std::vector<HeldLogLine> log_lines;
};

// OBS loads the modules some 100-300 ms before its finished-loading event: the start's
// reading, encoding and composing are done on a thread meanwhile, so that the event's
// handler on the interface thread only creates the docks.
class StartPreparation {
public:
	StartPreparation() = default;
	StartPreparation(const StartPreparation &) = delete;
	StartPreparation &operator=(const StartPreparation &) = delete;
	~StartPreparation() { stop(); }

	// At module load.
	void begin();
	// The prepared start, once (waiting for it if need be); prepared here when no thread
	// prepared it (none could start, it ran out of memory, it was taken already).
	PreparedStart take();
	// At exit or unload: the reading ends at its next piece.
	void stop();

private:
	std::thread thread;
	std::atomic<bool> stopping{false};
	std::optional<PreparedStart> prepared;
};
