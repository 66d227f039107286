#include "settings/settings_dialog.hpp"

#include "docks/chat_docks.hpp"
#include "core/download_progress.hpp"
#include "docks/panel_texts.hpp"
#include "core/interface_text.hpp"
#include "core/plugin_state.hpp"
#include "settings/channel_names.hpp"
#include "settings/settings_file.hpp"
#include "core/site_hosts.hpp"
#include "update/update_check.hpp"
#include "update/update_result.hpp"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QEventLoop>
#include <QFontMetricsF>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMetaObject>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

namespace {

QString vk_live_host_text()
{
	return QString::fromUtf8(vk_live_host);
}

// OBS adds a plug-in's dock hidden and floating, and the Docks menu would then open it
// as a small window outside OBS: a chat the user has just asked for goes into the main
// window instead, on the right, as wide as a chat needs. A dock that existed before is
// left where the user (or the saved layout) put it.
constexpr int new_dock_width = 300;

// A download's figures are shown four times a second: enough to follow, and no burden on
// the window however fast the pieces come.
constexpr int progress_refresh_ms = 250;

QDockWidget *new_dock_widget(const ChatDock &dock, const QWidget *container_before)
{
	if (!dock.container || dock.container == container_before)
		return nullptr;
	return qobject_cast<QDockWidget *>(dock.container->parentWidget());
}

void update_docks_showing_new_ones(PluginState &state, bool configuration_changed, const std::string *startup_script)
{
	const QWidget *twitch_before = state.twitch_dock.container;
	const QWidget *vk_before = state.vk_dock.container;
	update_docks(configuration_changed, startup_script);

	auto *window = qobject_cast<QMainWindow *>(state.main_window);
	if (!window)
		return;
	QList<QDockWidget *> shown;
	for (QDockWidget *dock :
	     {new_dock_widget(state.twitch_dock, twitch_before), new_dock_widget(state.vk_dock, vk_before)}) {
		if (!dock)
			continue;
		dock->setFloating(false);
		window->addDockWidget(Qt::RightDockWidgetArea, dock, Qt::Horizontal);
		dock->show();
		shown.append(dock);
	}
	// Sized together: one at a time, the second would take its width from the first.
	if (!shown.isEmpty())
		window->resizeDocks(shown, QList<int>(shown.size(), new_dock_width), Qt::Horizontal);
}

int text_width(const QWidget *widget, const QString &text)
{
	return int(std::ceil(QFontMetricsF(widget->font()).horizontalAdvance(text)));
}

// The width at which a line edit shows its placeholder whole, found the way the line
// edit sizes itself: the text, its fixed inner margin, its text margins and the frame
// the style draws around them.
int width_for_placeholder(const QLineEdit *field)
{
	constexpr int inner_margin = 2; // QLineEdit's own space between frame and text, each side
	const QMargins text_margins = field->textMargins();
	const QSize text(text_width(field, field->placeholderText()) + 2 * inner_margin + text_margins.left() +
				 text_margins.right(),
			 field->fontMetrics().height());
	QStyleOptionFrame option;
	option.initFrom(field);
	option.lineWidth = field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field);
	option.state |= QStyle::State_Sunken;
	return field->style()->sizeFromContents(QStyle::CT_LineEdit, &option, text, field).width();
}

// The widest single line of a label, so that a word-wrapped label need not break it.
int width_for_lines(const QLabel *label)
{
	int widest = 0;
	for (const QString &line : label->text().split(QLatin1Char('\n')))
		widest = std::max(widest, text_width(label, line));
	const QMargins margins = label->contentsMargins();
	return widest + margins.left() + margins.right() + 2 * label->margin() + std::max(label->indent(), 0);
}

// The startup script of the state as it is now, as large as the database: composed on a
// thread of its own while this thread goes on with its events (the user's input waits in
// the queue meanwhile). Nothing when no thread could start, or when an update result
// applied meanwhile replaced the database: the caller then composes it itself.
std::optional<std::string> compose_while_events_run(PluginState &state)
{
	const SharedText data_call = state.data_call;
	const std::string twitch = state.channels.twitch;
	const std::string page_script = state.page_script;
	std::string script;
	QEventLoop loop;
	std::thread composer;
	try {
		composer = std::thread([&] {
			script = compose_startup_script(twitch, page_script,
							data_call ? std::string_view(*data_call) : std::string_view());
			QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
		});
	} catch (const std::system_error &) {
		return std::nullopt;
	}
	loop.exec(QEventLoop::ExcludeUserInputEvents);
	composer.join();
	if (state.data_call != data_call || state.channels.twitch != twitch) {
		state.releaser.release({std::make_shared<const std::string>(std::move(script))});
		return std::nullopt;
	}
	return script;
}

} // namespace

void apply_settings_dialog(QLineEdit *twitch_field, QLineEdit *vk_field, QLabel *error_label, QDialog *dialog,
			   PluginState &state)
{
	const std::string twitch = normalize_twitch_channel(twitch_field->text());
	const std::string vk = normalize_vk_channel(vk_field->text());

	if (!twitch_field->text().trimmed().isEmpty() && twitch.empty()) {
		error_label->setText(interface_text("Vexa.Dialog.TwitchError"));
		return;
	}
	if (!vk_field->text().trimmed().isEmpty() && vk.empty()) {
		error_label->setText(interface_text("Vexa.Dialog.VkLiveError").arg(vk_live_host_text()));
		return;
	}

	dialog->accept();
	const bool twitch_changed = twitch != state.channels.twitch;
	state.channels.twitch = twitch;
	state.channels.vk = vk;
	save_settings(state.channels);

	// Every page's configuration line carries the Twitch channel: a page whose address
	// stays (VK Live's) is reloaded to pick the new script up.
	std::optional<std::string> startup_script;
	if (docks_need_startup_script(twitch_changed)) {
		startup_script = compose_while_events_run(state);
		// OBS may have begun to exit meanwhile: its docks are no longer the module's to change.
		if (state.exited)
			return;
	}
	update_docks_showing_new_ones(state, twitch_changed, startup_script ? &*startup_script : nullptr);
	if (startup_script)
		state.releaser.release({std::make_shared<const std::string>(std::move(*startup_script))});
}

void open_settings_dialog()
{
	QDialog dialog(plugin_state.main_window);
	dialog.setWindowTitle(interface_text("Vexa.Dialog.Title"));

	auto *layout = new QVBoxLayout(&dialog);
	auto *intro = new QLabel(interface_text("Vexa.Dialog.Intro"), &dialog);
	intro->setWordWrap(true);
	layout->addWidget(intro);

	auto *form = new QFormLayout();
	layout->addLayout(form);
	auto *twitch_field = new QLineEdit(QString::fromStdString(plugin_state.channels.twitch), &dialog);
	twitch_field->setPlaceholderText(interface_text("Vexa.Dialog.TwitchPlaceholder"));
	auto *vk_field = new QLineEdit(QString::fromStdString(plugin_state.channels.vk), &dialog);
	vk_field->setPlaceholderText(interface_text("Vexa.Dialog.VkLivePlaceholder").arg(vk_live_host_text()));
	form->addRow(interface_text("Vexa.Dialog.TwitchLabel"), twitch_field);
	form->addRow(interface_text("Vexa.Dialog.VkLiveLabel"), vk_field);

	auto *hint = new QLabel(interface_text("Vexa.Dialog.Hint"), &dialog);
	hint->setWordWrap(true);
	hint->setStyleSheet(QStringLiteral("color: gray"));
	layout->addWidget(hint);

	auto *status = new QLabel(status_text(), &dialog);
	status->setWordWrap(true);
	plugin_state.status_label = status;

	auto *update_button = new QPushButton(interface_text("Vexa.Dialog.UpdateButton"), &dialog);
	QObject::connect(update_button, &QPushButton::clicked, [status] {
		start_update(CheckTrigger::press);
		status->setText(status_text());
	});
	layout->addWidget(status);
	layout->addWidget(update_button);

	// How much of the archive has come, while the dialog is open: recorded by the worker
	// only then, and shown a few times a second at most.
	const DownloadWatch download_watch(plugin_state.download_progress);
	auto *progress_timer = new QTimer(&dialog);
	QObject::connect(progress_timer, &QTimer::timeout, [status] {
		if (!plugin_state.updating.load() || !plugin_state.download_progress->figures())
			return;
		const QString text = status_text();
		if (text != status->text())
			status->setText(text);
	});
	progress_timer->start(progress_refresh_ms);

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

	// Wide enough for the placeholders, the hint and the status lines in whatever font
	// the theme gives the dialog; the fields' minimums carry the form's label column.
	dialog.ensurePolished();
	twitch_field->setMinimumWidth(width_for_placeholder(twitch_field));
	vk_field->setMinimumWidth(width_for_placeholder(vk_field));
	const QMargins margins = layout->contentsMargins();
	dialog.setMinimumWidth(
		std::max({layout->minimumSize().width(), width_for_lines(hint) + margins.left() + margins.right(),
			  width_for_lines(status) + margins.left() + margins.right()}));

	dialog.exec();
	plugin_state.status_label = nullptr;
}
