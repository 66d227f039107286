/*
 * Finds the parts of a modal settings dialog and lets a test operate them. Triggering the action
 * blocks until the dialog closes, so a timer callback looks for the active modal window from
 * inside its event loop, builds a view of its widgets and hands that to the test. The widgets are
 * found by type and position, so a changed dialog layout needs a change in view_of().
 */
#include "settings_dialog_driver.hpp"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

SettingsDialogView view_of(QDialog *dialog)
{
	SettingsDialogView view{dialog, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
	const auto fields = dialog->findChildren<QLineEdit *>();
	// value() gives null instead of failing when the dialog has fewer fields; the same holds for
	// the labels below.
	view.twitch_field = fields.value(0);
	view.vk_field = fields.value(1);
	// Labels in layout order: intro, hint, status, error (the form's row labels are not in the box).
	auto *box = qobject_cast<QVBoxLayout *>(dialog->layout());
	QList<QLabel *> labels;
	for (int i = 0; box && i < box->count(); ++i)
		if (auto *label = qobject_cast<QLabel *>(box->itemAt(i)->widget()))
			labels.append(label);
	view.status_label = labels.value(2);
	view.error_label = labels.value(3);
	// Direct children only, since the OK and Cancel buttons inside the button box are push buttons
	// too.
	view.update_button = dialog->findChild<QPushButton *>(QString(), Qt::FindDirectChildrenOnly);
	view.buttons = dialog->findChild<QDialogButtonBox *>();
	return view;
}

} // namespace

void SettingsDialogView::type(QLineEdit *field, const QString &text)
{
	field->setFocus();
	field->selectAll();
	// Replaces the selected text, so the field ends up with `text` alone.
	field->insert(text);
}

void SettingsDialogView::click_ok()
{
	buttons->button(QDialogButtonBox::Ok)->click();
}

void SettingsDialogView::click_cancel()
{
	buttons->button(QDialogButtonBox::Cancel)->click();
}

void SettingsDialogView::click_update()
{
	update_button->click();
}

bool with_settings_dialog(QAction *tools_action, const std::function<void(SettingsDialogView &)> &operate)
{
	if (!tools_action)
		return false;
	bool appeared = false;
	std::function<void()> poll;
	poll = [&] {
		auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
		if (!dialog || !dialog->isVisible()) {
			QTimer::singleShot(5, poll);
			return;
		}
		appeared = true;
		SettingsDialogView view = view_of(dialog);
		operate(view);
		// Closing the dialog ends its event loop, without which trigger() below would not return.
		if (dialog->isVisible())
			dialog->reject();
	};
	QTimer::singleShot(0, poll);
	tools_action->trigger();
	return appeared;
}
