#pragma once

#include "core/download_pacing.hpp"
#include "update/download_preparation.hpp"

#include <QString>

#include <optional>
#include <string>

// The outcome of one update check, as the worker posts it to the interface thread.
struct UpdateResult {
	// Why the download failed; empty when it did not, or when none was made.
	std::string error;
	// main's head as the advertisement gave it, possibly empty.
	std::string advertised;
	// The commit the downloaded archive names in its comment, or empty.
	std::string archive_commit;
	// The loaded database's head is main's: nothing was downloaded.
	bool up_to_date = false;
	// An automatic check whose download waits (see DownloadPacing): nothing was downloaded.
	bool held_back = false;
	// The network library's own explanation of `error`, for the log only.
	std::string detail;
	// Why no head was found (with its detail).
	std::string head_error;
	std::string head_detail;
	// A whole archive came: what the worker stored and composed from it.
	std::optional<PreparedDownload> download;
	// The loaded database, which an earlier check could not store, stored again.
	std::optional<StoredAgain> stored_again;
	// When the check started, for the waits between automatic downloads.
	DownloadPacing::Clock::time_point started;

	// Whether the archive was asked for.
	bool download_tried() const { return !up_to_date && !held_back; }
	// The head that goes with the downloaded archive: the commit it names itself, which a
	// lagging forge may serve after the advertisement has moved on, else the advertised one.
	const std::string &download_head() const { return archive_commit.empty() ? advertised : archive_commit; }
};

// Applies the outcome of one update check, on the user-interface thread: an up-to-date
// answer, a prepared download (the same database again, or a new one, which replaces the
// loaded one and goes to the panels) or a failure. Refreshes an open dialog's status last.
// What it replaces is let go off this thread.
void apply_update_result(UpdateResult result);

// The emote database's status line, with the running check and the last error.
QString status_text();

// Shows status_text() in the settings dialog, when one is open.
void refresh_status_label();
