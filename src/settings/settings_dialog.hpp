#pragma once

#include "core/chat_sites.hpp"

#include <array>
#include <iterator>

class QDialog;
class QLabel;
class QLineEdit;

// The dialog's channel fields, one for each site, in the sites' order.
using SiteFields = std::array<QLineEdit *, std::size(chat_sites)>;

// The Tools menu's dialog: edits both channels and shows the database status. Modal.
void open_settings_dialog();

// OK of the dialog: validates every field, then stores, saves and rebuilds the docks.
void apply_settings_dialog(const SiteFields &fields, QLabel *error_label, QDialog *dialog);
