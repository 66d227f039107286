#pragma once

#include "core/download_pacing.hpp"

#include <QString>

#include <string>

// Applies the outcome of one update check, on the user-interface thread: an
// up-to-date answer (`up_to_date`), a downloaded archive (`body` non-empty) or a
// failure (`body` empty, `error` says why; `detail`, when given, is the network
// library's own explanation, for the log only). `head_error`, when not empty, is why the
// check found no head (with `head_detail` as `detail`); it is only logged, as the check
// went on to the download. Refreshes an open dialog's status last. The archive is taken
// over, so that it can go once it is stored and encoded, before the panels' texts are
// composed. `seen` is what the check learned for the pacing of later ones.
void apply_update_result(std::string body, const std::string &error, const std::string &head, bool up_to_date,
			 const std::string &detail = {}, const std::string &head_error = {},
			 const std::string &head_detail = {}, const CheckSighting &seen = {});

// The emote database's status line, with the running check and the last error.
QString status_text();

// Shows status_text() in the settings dialog, when one is open.
void refresh_status_label();
