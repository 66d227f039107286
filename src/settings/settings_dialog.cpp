#include "settings/settings_dialog.hpp"

#include "docks/browser_panel.hpp"
#include "docks/chat_docks.hpp"
#include "docks/startup_script.hpp"
#include "module/plugin_state.hpp"
#include "settings/channel_names.hpp"
#include "settings/settings_file.hpp"
#include "settings/site_hosts.hpp"
#include "update/update_check.hpp"
#include "update/update_result.hpp"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString vk_live_host_text()
{
	return QString::fromUtf8(vk_live_host);
}

void give_new_startup_script(ChatDock &dock)
{
	if (dock.browser)
		dock.browser->setStartupScript(build_startup_script());
}

} // namespace

void apply_settings_dialog(QLineEdit *twitch_field, QLineEdit *vk_field, QLabel *error_label, QDialog *dialog,
			   PluginState &state)
{
	const std::string twitch = normalize_twitch_channel(twitch_field->text());
	const std::string vk = normalize_vk_channel(vk_field->text());

	if (!twitch_field->text().trimmed().isEmpty() && twitch.empty()) {
		error_label->setText(QStringLiteral("Twitch: нужен логин канала — латиница, цифры и _"));
		return;
	}
	if (!vk_field->text().trimmed().isEmpty() && vk.empty()) {
		error_label->setText(QStringLiteral("VK Live: нужен адрес канала, например ") + vk_live_host_text() +
				     QStringLiteral("/vexa_streamer"));
		return;
	}

	dialog->accept();
	const bool twitch_changed = twitch != state.channels.twitch;
	state.channels.twitch = twitch;
	state.channels.vk = vk;
	save_settings(state.channels);

	if (!twitch_changed) {
		update_docks();
		return;
	}
	// Every page's configuration line carries the Twitch channel; the VK Live address
	// does not change with it, so that page is reloaded to pick the new script up.
	give_new_startup_script(state.twitch_dock);
	give_new_startup_script(state.vk_dock);
	update_docks();
	if (state.vk_dock.browser)
		state.vk_dock.browser->reloadPage();
}

void open_settings_dialog()
{
	QDialog dialog(plugin_state.main_window);
	dialog.setWindowTitle(QStringLiteral("Vexa"));

	auto *layout = new QVBoxLayout(&dialog);
	auto *intro =
		new QLabel(QStringLiteral("Доки с чатами Twitch и VK Live со смайлами, иконками и эффектами ников "
					  "Vexa.\nВойдите в аккаунт прямо в доке — один раз, вход сохранится."),
			   &dialog);
	intro->setWordWrap(true);
	layout->addWidget(intro);

	auto *form = new QFormLayout();
	layout->addLayout(form);
	auto *twitch_field = new QLineEdit(QString::fromStdString(plugin_state.channels.twitch), &dialog);
	twitch_field->setPlaceholderText(QStringLiteral("логин канала, например vexa_streamer"));
	auto *vk_field = new QLineEdit(QString::fromStdString(plugin_state.channels.vk), &dialog);
	vk_field->setPlaceholderText(QStringLiteral("адрес канала: ") + vk_live_host_text() + QStringLiteral("/…"));
	form->addRow(QStringLiteral("Twitch"), twitch_field);
	form->addRow(QStringLiteral("VK Live"), vk_field);

	auto *hint = new QLabel(QStringLiteral("Пустое поле — док не нужен. Док открывается в меню «Доки»."), &dialog);
	hint->setWordWrap(true);
	hint->setStyleSheet(QStringLiteral("color: gray"));
	layout->addWidget(hint);

	auto *status = new QLabel(status_text(), &dialog);
	status->setWordWrap(true);
	plugin_state.status_label = status;

	auto *update_button = new QPushButton(QStringLiteral("Обновить смайлы"), &dialog);
	QObject::connect(update_button, &QPushButton::clicked, [status] {
		start_update();
		status->setText(status_text());
	});
	layout->addWidget(status);
	layout->addWidget(update_button);

	auto *error_label = new QLabel(&dialog);
	error_label->setStyleSheet(QStringLiteral("color: #e5534b"));
	error_label->setWordWrap(true);
	layout->addWidget(error_label);

	auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
	layout->addWidget(buttons);
	QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
	QObject::connect(buttons, &QDialogButtonBox::accepted, [twitch_field, vk_field, error_label, &dialog] {
		apply_settings_dialog(twitch_field, vk_field, error_label, &dialog, plugin_state);
	});

	dialog.exec();
	plugin_state.status_label = nullptr;
}
