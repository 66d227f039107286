#pragma once

// Operates the module's settings dialog the way a user does. The dialog is modal, so
// the test's actions run inside its event loop.

#include <QString>

#include <functional>

class QAction;
class QDialog;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;

struct SettingsDialogView {
	QDialog *dialog;
	QLineEdit *twitch_field;
	QLineEdit *vk_field;
	QLabel *status_label;
	QLabel *error_label;
	QPushButton *update_button;
	QDialogButtonBox *buttons;

	void type(QLineEdit *field, const QString &text);
	void click_ok();
	void click_cancel();
	void click_update();
};

// Triggers `tools_action` and runs `operate` once the dialog is shown; returns when the
// dialog has closed (a dialog still open after `operate` is cancelled). Returns false
// when no dialog appeared.
bool with_settings_dialog(QAction *tools_action, const std::function<void(SettingsDialogView &)> &operate);
