#pragma once

#include "core/download_pacing.hpp"
#include "update/download_preparation.hpp"

#include <QString>

#include <optional>
#include <string>

// The outcome of one update check, as the worker posts it to the interface thread.
struct UpdateResult {
	// The downloaded archive; the worker stores it and makes `download` from it before it
	// posts, so a posted result holds it no more.
	std::string body;
	// Why the check failed; empty when it did not.
	std::string error;
	// The head of main the check found (or the archive's own commit), possibly empty.
	std::string head;
	// The cached head was current and a database loaded: nothing was downloaded.
	bool up_to_date = false;
	// The network library's own explanation of `error`, for the log only.
	std::string detail;
	// Why no head was found, when the check went on to the download anyway (with its detail).
	std::string head_error;
	std::string head_detail;
	// A whole archive came: what the worker stored and composed from it.
	std::optional<PreparedDownload> download;
	// What the check learned, for the pacing of later ones.
	CheckSighting seen;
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
