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

#include <memory>
#include <utility>

namespace {

constexpr char loaded_status_key[] = "Vexa.Status.Loaded";
constexpr char empty_status_key[] = "Vexa.Status.Empty";
constexpr char running_status_key[] = "Vexa.Status.Running";
constexpr char downloading_status_key[] = "Vexa.Status.Downloading";
constexpr char downloading_unknown_status_key[] = "Vexa.Status.DownloadingSoFar";
constexpr char failed_status_key[] = "Vexa.Status.Failed";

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

void apply_download(PreparedDownload &download, const std::string &head)
{
	PluginState &state = plugin_state;
	state.last_error.clear();
	state.data_head = head;
	state.checked_at = QDateTime::currentDateTime();
	for (const std::string &path : download.unsaved_paths)
		log_message(LOG_WARNING, "не удалось сохранить %s", path.c_str());
	if (download.same)
		return;

	state.data_unsaved = download.unsaved;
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

	// The check went on to the download; this only says why it had to.
	if (!result.head_error.empty() && result.head_detail.empty())
		log_message(LOG_WARNING, "ветка не проверилась: %s", result.head_error.c_str());
	else if (!result.head_error.empty())
		log_message(LOG_WARNING, "ветка не проверилась: %s — %s", result.head_error.c_str(),
			    result.head_detail.c_str());

	const CheckSighting &seen = result.seen;
	bool same_database = false;
	if (result.up_to_date) {
		state.last_error.clear();
		state.checked_at = QDateTime::currentDateTime();
	} else if (!result.download) {
		const std::string &error = result.error;
		state.last_error = QString::fromUtf8(error.data(), static_cast<qsizetype>(error.size()));
		// The network library's own words for the failure, for whoever reads the log.
		if (result.detail.empty())
			log_message(LOG_WARNING, "база не скачалась: %s", error.c_str());
		else
			log_message(LOG_WARNING, "база не скачалась: %s — %s", error.c_str(), result.detail.c_str());
	} else {
		// Asked before the download's head replaces the loaded one.
		const bool loaded_commit =
			state.data_call && !seen.archive_commit.empty() && seen.archive_commit == state.data_head;
		same_database = result.download->same || loaded_commit;
		apply_download(*result.download, result.head);
	}
	if (state.download_pacing.record(seen, same_database))
		log_message(LOG_WARNING,
			    "коммит архива (%s) не совпадает с веткой main (%s): до её следующего коммита "
			    "архив больше не скачивается",
			    short_id(seen.archive_commit).c_str(), short_id(seen.advertised).c_str());

	refresh_status_label();
}

QString status_text()
{
	const PluginState &state = plugin_state;
	QString text;
	if (state.data_size != 0)
		text = interface_text(loaded_status_key)
			       .arg(kilobytes(state.data_size), interface_date_time(state.checked_at));
	else
		text = interface_text(empty_status_key);

	if (state.updating.load())
		text = running_text(text, state.download_progress->figures());
	if (!state.last_error.isEmpty())
		text += QLatin1Char('\n') +
			interface_text(failed_status_key).arg(failure_reason_text(state.last_error));
	return text;
}

void refresh_status_label()
{
	if (QLabel *label = plugin_state.status_label)
		label->setText(status_text());
}
