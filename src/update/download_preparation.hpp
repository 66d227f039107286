#pragma once

#include "core/background_release.hpp"
#include "files/module_files.hpp"

#include <cstdint>
#include <string>
#include <vector>

// What the worker needs to store a downloaded archive and compose the panels' texts,
// copied on the interface thread when the check starts.
struct DownloadContext {
	// The loaded database's data call, or null: shared, never changed.
	SharedText loaded;
	// The loaded archive never reached data.zip, so no head may be stored for it.
	bool loaded_unsaved = false;
	std::string archive_path; // data.zip
	std::string head_path;    // data.head
	// The Twitch channel and the page script the startup script is composed with.
	std::string twitch;
	std::string page_script;
};

// A downloaded archive as the worker leaves it: stored, and for a new database its texts
// composed, so that the interface thread only hands them over.
struct PreparedDownload {
	// The loaded database came again: nothing for the panels.
	bool same = false;
	uint64_t size = 0;
	// A new database: its data call, and the startup script composed with it for `twitch`.
	SharedText data_call;
	SharedText startup_script;
	std::string twitch;
	// data.zip could not be written: what is loaded is not on disk.
	bool unsaved = false;
	// The files that could not be saved, in order, for the log: data.zip too when the old
	// data.head, which must go before it, could not.
	std::vector<std::string> unsaved_paths;
};

// Compares `body`, a whole archive, with the loaded database, then stores data.zip and
// data.head so that data.head only ever names the archive beside it, encodes it and
// composes the texts; the archive goes once it is stored and encoded. False when `stop`
// said so (OBS is exiting): the files are as an interruption leaves them, a whole
// data.zip and no data.head for another archive, and nothing is to be applied.
bool prepare_download(std::string body, const std::string &head, const DownloadContext &context,
		      const StopRequested &stop, PreparedDownload &out);
