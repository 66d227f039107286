#pragma once

class QDialog;
class QLabel;
class QLineEdit;
struct PluginState;

// The Tools menu's dialog: edits both channels and shows the database status. Modal.
void open_settings_dialog();

// OK of the dialog: validates both fields, then stores, saves and rebuilds the docks.
void apply_settings_dialog(QLineEdit *twitch_field, QLineEdit *vk_field, QLabel *error_label, QDialog *dialog,
			   PluginState &state);
