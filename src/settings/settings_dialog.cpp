#include "settings/settings_dialog.hpp"

#include "docks/chat_docks.hpp"
#include "core/download_progress.hpp"
#include "docks/panel_texts.hpp"
#include "docks/startup_script.hpp"
#include "core/allocation_failure.hpp"
#include "core/interface_text.hpp"
#include "core/log_message.hpp"
#include "core/plugin_state.hpp"
#include "core/chat_sites.hpp"
#include "settings/settings_file.hpp"
#include "update/failure_reasons.hpp"
#include "update/update_check.hpp"
#include "update/update_result.hpp"

#include <QDateTime>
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
#include <array>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

// A site's text of the dialog, its host in place of a "%1".
QString site_text(const ChatSite &site, const char *key)
{
	const QString text = interface_text(key);
	return text.contains(QLatin1String("%1")) ? text.arg(QString::fromUtf8(site.host)) : text;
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
	std::array<const QWidget *, std::size(chat_sites)> containers_before;
	for (size_t i = 0; i < containers_before.size(); ++i)
		containers_before[i] = (state.*chat_sites[i]->dock).container;
	update_docks(configuration_changed, startup_script);

	auto *window = qobject_cast<QMainWindow *>(state.main_window);
	if (!window)
		return;
	QList<QDockWidget *> shown;
	for (size_t i = 0; i < containers_before.size(); ++i) {
		QDockWidget *dock = new_dock_widget(state.*chat_sites[i]->dock, containers_before[i]);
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

// The lines the status can come to while the dialog is open: the database's line (with a
// download's figures at the largest archive) and the note under it (every reason with a
// code, and when the next automatic try is). Each list holds a line's every form.
struct StatusLinesToCome {
	QStringList database;
	QStringList note;
};

StatusLinesToCome status_lines_to_come(const QLabel *status)
{
	const QString most = QString::number(archive_cap >> 10);
	const QString when = interface_date_time(QDateTime(QDate(2026, 12, 28), QTime(22, 58)));
	StatusLinesToCome lines;
	for (const QString &line :
	     {status->text().section(QLatin1Char('\n'), 0, 0), interface_text("Vexa.Status.Loaded").arg(most, when),
	      interface_text("Vexa.Status.LoadedUnchecked").arg(most), interface_text("Vexa.Status.Empty")})
		lines.database << line << interface_text("Vexa.Status.Running").arg(line)
			       << interface_text("Vexa.Status.Downloading").arg(line, most, most)
			       << interface_text("Vexa.Status.DownloadingSoFar").arg(line, most);
	const QString code = interface_text(failure_reason::code_key).arg(QStringLiteral("12029"));
	QStringList notes = {interface_text("Vexa.Status.ArchiveBehind"), interface_text("Vexa.Status.EarlierHead")};
	for (const failure_reason::KeyedReason &entry : failure_reason::keyed_reasons) {
		const QString reason = interface_text(entry.key) + QLatin1Char(' ') + code;
		notes << interface_text("Vexa.Status.Failed").arg(reason)
		      << interface_text("Vexa.Status.HeadUnknown").arg(reason);
	}
	for (const QString &note : notes)
		lines.note << note << interface_text("Vexa.Status.NextTry").arg(note, when);
	return lines;
}

// The tallest of `texts` in `label` at the label's width.
QString tallest(QLabel &label, const QStringList &texts, int width)
{
	QString tallest_text;
	int most = -1;
	for (const QString &text : texts) {
		label.setText(text);
		if (const int height = label.heightForWidth(width); height > most) {
			most = height;
			tallest_text = text;
		}
	}
	return tallest_text;
}

// Room for the tallest status a check can bring while the dialog is open, wrapped at the
// width the dialog gives the label: a check that runs, fails or succeeds meanwhile moves
// nothing below it, and the dialog keeps its size.
void reserve_status_lines(QLabel *status, int width)
{
	const StatusLinesToCome lines = status_lines_to_come(status);
	QLabel measure;
	measure.setFont(status->font());
	measure.setWordWrap(true);
	measure.setContentsMargins(status->contentsMargins());
	measure.setMargin(status->margin());
	// The two lines wrap each on its own, so the tallest of each makes the tallest status.
	measure.setText(tallest(measure, lines.database, width) + QLatin1Char('\n') +
			tallest(measure, lines.note, width));
	status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
	status->setMinimumHeight(measure.heightForWidth(width));
}

// One composition of the startup script on a thread of its own, while this thread goes
// on with its events (the user's input waits in the queue meanwhile). False when no
// thread could start; `out_of_memory` when the composition could not be made.
bool compose_on_thread(const std::string &twitch, const std::string &page_script, const SharedText &data_call,
		       std::string &script, bool &out_of_memory)
{
	QEventLoop loop;
	std::thread composer;
	try {
		composer = std::thread([&] {
			try {
				allocation_point("compose");
				script = compose_startup_script(twitch, page_script,
								data_call ? std::string_view(*data_call)
									  : std::string_view());
			} catch (const std::bad_alloc &) {
				out_of_memory = true;
			}
			QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
		});
	} catch (const std::system_error &) {
		return false;
	} catch (const std::bad_alloc &) {
		return false;
	}
	loop.exec(QEventLoop::ExcludeUserInputEvents);
	composer.join();
	return true;
}

// While the dialog composes, an update result that brings a new database leaves the
// panels to it.
class DialogComposing {
public:
	explicit DialogComposing(PluginState &state) : state(state) { state.dialog_composing = true; }
	~DialogComposing() { state.dialog_composing = false; }
	DialogComposing(const DialogComposing &) = delete;
	DialogComposing &operator=(const DialogComposing &) = delete;

private:
	PluginState &state;
};

// The startup script of the state as it is now, as large as the database, composed off
// this thread: again, with the new database, when an update result replaced it
// meanwhile. Whatever it held of the texts it replaced is let go off this thread too.
// Nothing when no thread could start (the caller then composes it itself), when memory
// ran out or when OBS began to exit meanwhile. `database_replaced` tells whether a new
// database came.
std::optional<std::string> compose_while_events_run(PluginState &state, bool &out_of_memory, bool &database_replaced)
{
	const DialogComposing composing(state);
	const std::string page_script = state.page_script;
	std::vector<SharedText> replaced;
	std::optional<std::string> result;
	for (;;) {
		const std::string twitch = state.channels.twitch;
		replaced.push_back(state.data_call);
		std::string script;
		if (!compose_on_thread(twitch, page_script, replaced.back(), script, out_of_memory) || out_of_memory ||
		    state.exited)
			break;
		if (state.data_call == replaced.back() && state.channels.twitch == twitch) {
			result = std::move(script);
			break;
		}
		replaced.push_back(std::make_shared<const std::string>(std::move(script)));
	}
	database_replaced = replaced.front() != state.data_call;
	state.releaser.release(std::move(replaced));
	return result;
}

// Each site's panel and the address it showed before the dialog's change.
using PagesShown = std::array<std::pair<QCefWidget *, std::string>, std::size(chat_sites)>;

PagesShown pages_shown(const PluginState &state)
{
	PagesShown pages;
	for (size_t i = 0; i < pages.size(); ++i) {
		const ChatDock &dock = state.*chat_sites[i]->dock;
		pages[i] = {dock.browser, dock.url};
	}
	return pages;
}

// A new database applied while the dialog composed went to no panel. A page that
// update_docks has loaded anew runs it with its startup script; one it left as it was gets
// it as any new database: the startup script, then the data call.
// `composed` is the startup script of the state now, when the dialog has it.
void hand_over_to_pages_kept(PluginState &state, const PagesShown &before, bool twitch_changed,
			     const std::string *composed)
{
	std::vector<QCefWidget *> kept;
	for (size_t i = 0; i < before.size(); ++i) {
		const ChatDock &dock = state.*chat_sites[i]->dock;
		if (!twitch_changed && dock.browser && dock.browser == before[i].first && dock.url == before[i].second)
			kept.push_back(dock.browser);
	}
	if (kept.empty())
		return;
	const std::string startup_script = composed ? std::string() : build_startup_script();
	for (QCefWidget *browser : kept)
		browser->setStartupScript(composed ? *composed : startup_script);
	for (QCefWidget *browser : kept)
		browser->executeJavaScript(*state.data_call);
}

} // namespace

void apply_settings_dialog(const SiteFields &fields, QLabel *error_label, QDialog *dialog)
{
	PluginState &state = plugin_state;
	// In the sites' order: only the first unacceptable field's error is shown.
	ChannelSettings channels;
	for (size_t i = 0; i < fields.size(); ++i) {
		const ChatSite &site = *chat_sites[i];
		std::string &channel = channels.*site.channel;
		channel = site.normalize(fields[i]->text());
		if (!fields[i]->text().trimmed().isEmpty() && channel.empty()) {
			error_label->setText(site_text(site, site.error_key));
			return;
		}
	}

	dialog->accept();
	const bool twitch_changed = channels.twitch != state.channels.twitch;
	state.channels = channels;
	save_settings(state.channels);

	// Every page's configuration line carries the Twitch channel: a page whose address
	// stays (VK Live's) is reloaded to pick the new script up.
	std::optional<std::string> startup_script;
	bool database_replaced = false;
	const PagesShown before = pages_shown(state);
	if (docks_need_startup_script(twitch_changed)) {
		bool out_of_memory = false;
		startup_script = compose_while_events_run(state, out_of_memory, database_replaced);
		// OBS may have begun to exit meanwhile: its docks are no longer the module's to change.
		if (state.exited)
			return;
		// The names are saved; the docks follow them at the next start.
		if (out_of_memory) {
			log_message(LOG_WARNING, "доки не обновились: %s", failure_reason::out_of_memory);
			return;
		}
	}
	update_docks_showing_new_ones(state, twitch_changed, startup_script ? &*startup_script : nullptr);
	if (database_replaced)
		hand_over_to_pages_kept(state, before, twitch_changed, startup_script ? &*startup_script : nullptr);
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
	SiteFields fields;
	for (size_t i = 0; i < fields.size(); ++i) {
		const ChatSite &site = *chat_sites[i];
		fields[i] = new QLineEdit(QString::fromStdString(plugin_state.channels.*site.channel), &dialog);
		fields[i]->setPlaceholderText(site_text(site, site.placeholder_key));
	}
	for (size_t i = 0; i < fields.size(); ++i)
		form->addRow(interface_text(chat_sites[i]->label_key), fields[i]);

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
	QObject::connect(buttons, &QDialogButtonBox::accepted,
			 [fields, error_label, &dialog] { apply_settings_dialog(fields, error_label, &dialog); });

	// Wide enough for the placeholders, the hint and the status lines in whatever font
	// the theme gives the dialog; the fields' minimums carry the form's label column.
	dialog.ensurePolished();
	for (QLineEdit *field : fields)
		field->setMinimumWidth(width_for_placeholder(field));
	const QMargins margins = layout->contentsMargins();
	const int width =
		std::max({layout->minimumSize().width(), width_for_lines(hint) + margins.left() + margins.right(),
			  width_for_lines(status) + margins.left() + margins.right()});
	dialog.setMinimumWidth(width);
	reserve_status_lines(status, width - margins.left() - margins.right());

	dialog.exec();
	plugin_state.status_label = nullptr;
}
