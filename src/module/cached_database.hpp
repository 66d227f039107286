#pragma once

#include "core/background_release.hpp"
#include "files/module_files.hpp"

#include <QDateTime>

#include <cstdint>
#include <string>

// The emote database cached by an earlier run (data.zip, data.head in the module's
// configuration folder), as startup loads it into PluginState.
struct CachedDatabase {
	// The archive's data call; null without a usable data.zip.
	SharedText data_call;
	uint64_t size = 0;
	QDateTime modified;
	std::string head;
};

// Reads and checks the cached files; any thread. A file that is no whole zip archive within
// the download cap is not the module's cache and is left alone. `stop`, asked between the
// pieces of the archive, gives the reading up (nothing is then loaded).
CachedDatabase read_cached_database(const StopRequested &stop = nullptr);
