#include "update/update_result.hpp"

#include "docks/startup_script.hpp"
#include "core/chat_sites.hpp"
#include "core/interface_text.hpp"
#include "core/log_message.hpp"
#include "core/plugin_state.hpp"
#include "core/download_progress.hpp"
#include "update/failure_reason_text.hpp"

#include <QDateTime>
#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace {

constexpr char loaded_status_key[] = "Vexa.Status.Loaded";
constexpr char empty_status_key[] = "Vexa.Status.Empty";
constexpr char running_status_key[] = "Vexa.Status.Running";
constexpr char downloading_status_key[] = "Vexa.Status.Downloading";
constexpr char downloading_unknown_status_key[] = "Vexa.Status.DownloadingSoFar";
constexpr char failed_status_key[] = "Vexa.Status.Failed";
constexpr char unchecked_status_key[] = "Vexa.Status.LoadedUnchecked";
constexpr char head_unknown_status_key[] = "Vexa.Status.HeadUnknown";
constexpr char archive_behind_status_key[] = "Vexa.Status.ArchiveBehind";
constexpr char earlier_head_status_key[] = "Vexa.Status.EarlierHead";
constexpr char next_try_status_key[] = "Vexa.Status.NextTry";

using Shortfall = DownloadShortfall::Kind;
using Note = DatabaseNote::Kind;

// Every panel gets its startup script first, then the data call runs in every page.
void hand_over(PluginState &state, const std::string &startup_script, const std::string &data_call)
{
	for (const ChatSite *site : chat_sites)
		if (QCefWidget *browser = (state.*site->dock).browser)
			browser->setStartupScript(startup_script);
	for (const ChatSite *site : chat_sites)
		if (QCefWidget *browser = (state.*site->dock).browser)
			browser->executeJavaScript(data_call);
}

bool any_panel(const PluginState &state)
{
	for (const ChatSite *site : chat_sites)
		if ((state.*site->dock).browser)
			return true;
	return false;
}

QString utf8(const std::string &text)
{
	return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// What the disk holds of the loaded database now.
void apply_stored(const StoredFiles &stored)
{
	PluginState &state = plugin_state;
	for (const std::string &path : stored.unsaved_paths)
		log_message(LOG_WARNING, "не удалось сохранить %s", path.c_str());
	state.data_unsaved = stored.unsaved;
	state.head_unsaved = stored.head_unsaved;
}

void apply_download(PreparedDownload &download, const std::string &head)
{
	PluginState &state = plugin_state;
	state.data_head = head;
	apply_stored(download);
	if (download.same)
		return;

	SharedText replaced = std::move(state.data_call);
	state.data_call = std::move(download.data_call);
	state.data_size = download.size;
	SharedText startup_script = std::move(download.startup_script);
	if (!state.dialog_composing && any_panel(state)) {
		// The channel changed while the worker composed (rare): composed again here.
		if (download.twitch != state.channels.twitch)
			startup_script = std::make_shared<const std::string>(build_startup_script());
		hand_over(state, *startup_script, *state.data_call);
	}
	log_message(LOG_INFO, "база обновлена (%zu байт)", static_cast<size_t>(download.size));
	state.releaser.release({std::move(replaced), std::move(startup_script)});
}

std::string short_id(const std::string &id)
{
	return id.substr(0, 12);
}

// Why a tried download did not bring main's head as advertised; nothing when it did. Asked
// before the download's head replaces the loaded one.
std::optional<DownloadShortfall> shortfall_of(const UpdateResult &result, PluginState &state)
{
	DownloadShortfall why{Shortfall::failed, {}, result.advertised, result.archive_commit};
	if (!result.download)
		why.reason = result.error;
	else if (result.advertised.empty())
		why = {Shortfall::no_head, result.head_error, {}, result.archive_commit};
	else if (!result.archive_commit.empty() && result.archive_commit != result.advertised)
		why.kind = Shortfall::other_commit;
	else if (result.archive_commit.empty() && result.download->same)
		why.kind = Shortfall::same_database;
	else if (state.download_pacing.went_back_to(result.advertised, state.data_head))
		why.kind = Shortfall::earlier_head;
	else
		return std::nullopt;
	return why;
}

// The status's line for a shortfall, as the failure line or a note.
void show_shortfall(PluginState &state, const DownloadShortfall &why)
{
	state.last_error.clear();
	state.database_note = {};
	switch (why.kind) {
	case Shortfall::failed:
		state.last_error = utf8(why.reason);
		break;
	case Shortfall::no_head:
		state.database_note = {Note::head_unknown, utf8(why.reason)};
		break;
	case Shortfall::other_commit:
	case Shortfall::same_database:
		state.database_note.kind = Note::archive_behind;
		break;
	case Shortfall::earlier_head:
		state.database_note.kind = Note::earlier_head;
		break;
	}
}

void show_current(PluginState &state)
{
	state.last_error.clear();
	state.database_note = {};
	state.checked_at = QDateTime::currentDateTime();
}

std::string shortfall_log_text(const DownloadShortfall &why)
{
	switch (why.kind) {
	case Shortfall::failed:
		return "база не скачалась: " + why.reason;
	case Shortfall::no_head:
		return "ветка не проверилась: " + why.reason;
	case Shortfall::other_commit:
		return "архив (" + short_id(why.archive_commit) + ") не совпадает с веткой main (" +
		       short_id(why.advertised) + ")";
	case Shortfall::same_database:
		return "архив принёс ту же базу, хотя ветка main — " + short_id(why.advertised);
	case Shortfall::earlier_head:
		return "ветка main вернулась к коммиту, уже загруженному раньше (" + short_id(why.advertised) + ")";
	}
	return {};
}

// An automatic check that wanted to download and waits: it says what it learned itself
// (the head lookup's reason), else what made the downloads wait; the log says it once.
void apply_held_back(PluginState &state, const UpdateResult &result)
{
	DownloadPacing &pacing = state.download_pacing;
	if (!result.head_error.empty()) {
		state.last_error.clear();
		state.database_note = {Note::head_unknown, utf8(result.head_error)};
	} else {
		show_shortfall(state, pacing.shortfall());
	}
	if (!pacing.first_hold())
		return;
	const auto due = pacing.next_download().value_or(result.started);
	const long long wait = std::chrono::ceil<std::chrono::minutes>(due - result.started).count();
	log_message(LOG_WARNING, "автоматические скачивания базы ждут (следующее — не раньше чем через %lld мин): %s",
		    wait, shortfall_log_text(pacing.shortfall()).c_str());
}

// A download was tried: its outcome feeds the pacing, whoever asked for it.
void apply_tried_download(PluginState &state, UpdateResult &result)
{
	// The check went on to the download; this only says why it had to.
	if (!result.head_error.empty() && result.head_detail.empty())
		log_message(LOG_WARNING, "ветка не проверилась: %s", result.head_error.c_str());
	else if (!result.head_error.empty())
		log_message(LOG_WARNING, "ветка не проверилась: %s — %s", result.head_error.c_str(),
			    result.head_detail.c_str());
	if (!result.download) {
		// The network library's own words for the failure, for whoever reads the log.
		if (result.detail.empty())
			log_message(LOG_WARNING, "база не скачалась: %s", result.error.c_str());
		else
			log_message(LOG_WARNING, "база не скачалась: %s — %s", result.error.c_str(),
				    result.detail.c_str());
	}

	const std::optional<DownloadShortfall> why = shortfall_of(result, state);
	if (!why)
		state.download_pacing.brought();
	else
		state.download_pacing.missed(*why, result.started);
	// main went back, and this is its head: as current as the advertisement can tell.
	if (!why || why->kind == Shortfall::earlier_head)
		show_current(state);
	else
		show_shortfall(state, *why);
	if (result.download)
		apply_download(*result.download, result.download_head());
}

// When the update timer next fires at or after `due`: the first automatic check that
// may download.
QDateTime next_automatic_try(DownloadPacing::Clock::time_point due)
{
	using namespace std::chrono;
	milliseconds until = ceil<milliseconds>(due - DownloadPacing::Clock::now());
	const QTimer *timer = plugin_state.update_timer;
	if (timer && timer->isActive() && timer->interval() > 0) {
		milliseconds tick(std::max(timer->remainingTime(), 0));
		const milliseconds interval(timer->interval());
		if (tick < until)
			tick += (until - tick + interval - 1ms) / interval * interval;
		until = tick;
	}
	return QDateTime::currentDateTime().addMSecs(std::max<qint64>(until.count(), 0));
}

// The line under the database's: why the last check did not find it current, and when
// the next automatic download may come while they wait.
QString note_line(const PluginState &state)
{
	QString line;
	if (!state.last_error.isEmpty())
		line = interface_text(failed_status_key).arg(failure_reason_text(state.last_error));
	else if (state.database_note.kind == Note::head_unknown)
		line = interface_text(head_unknown_status_key).arg(failure_reason_text(state.database_note.reason));
	else if (state.database_note.kind == Note::archive_behind)
		line = interface_text(archive_behind_status_key);
	else if (state.database_note.kind == Note::earlier_head)
		line = interface_text(earlier_head_status_key);
	const std::optional<DownloadPacing::Clock::time_point> next = state.download_pacing.next_download();
	if (!line.isEmpty() && next)
		line = interface_text(next_try_status_key).arg(line, interface_date_time(next_automatic_try(*next)));
	return line;
}

QString kilobytes(uint64_t bytes)
{
	return QString::number(bytes >> 10);
}

// The line with the running check: how much of the archive has come, while a dialog
// watches its download.
QString running_text(const QString &line, const std::optional<DownloadProgress::Figures> &download)
{
	if (!download)
		return interface_text(running_status_key).arg(line);
	if (!download->total)
		return interface_text(downloading_unknown_status_key).arg(line, kilobytes(download->received));
	return interface_text(downloading_status_key)
		.arg(line, kilobytes(download->received), kilobytes(*download->total));
}

} // namespace

void apply_update_result(UpdateResult result)
{
	PluginState &state = plugin_state;
	// First, so that the label below never shows a running check and the next trigger may launch.
	state.updating.store(false);

	if (result.stored_again)
		apply_stored(*result.stored_again);
	if (result.up_to_date)
		show_current(state);
	else if (result.held_back)
		apply_held_back(state, result);
	else
		apply_tried_download(state, result);

	refresh_status_label();
}

QString status_text()
{
	const PluginState &state = plugin_state;
	QString text;
	if (state.data_size != 0 && state.checked_at.isValid())
		text = interface_text(loaded_status_key)
			       .arg(kilobytes(state.data_size), interface_date_time(state.checked_at));
	else if (state.data_size != 0)
		text = interface_text(unchecked_status_key).arg(kilobytes(state.data_size));
	else
		text = interface_text(empty_status_key);

	if (state.updating.load())
		text = running_text(text, state.download_progress->figures());
	const QString note = note_line(state);
	if (!note.isEmpty())
		text += QLatin1Char('\n') + note;
	return text;
}

void refresh_status_label()
{
	if (QLabel *label = plugin_state.status_label)
		label->setText(status_text());
}
