#include "update/update_result.hpp"

#include "docks/startup_script.hpp"
#include "files/module_files.hpp"
#include "core/interface_text.hpp"
#include "core/log_message.hpp"
#include "core/plugin_state.hpp"
#include "update/base64.hpp"
#include "update/failure_reason_text.hpp"

#include <QDateTime>
#include <QLabel>

namespace {

constexpr char head_file[] = "data.head";
constexpr char archive_file[] = "data.zip";

constexpr char loaded_status_key[] = "Vexa.Status.Loaded";
constexpr char empty_status_key[] = "Vexa.Status.Empty";
constexpr char running_status_key[] = "Vexa.Status.Running";
constexpr char downloading_status_key[] = "Vexa.Status.Downloading";
constexpr char downloading_unknown_status_key[] = "Vexa.Status.DownloadingSoFar";
constexpr char failed_status_key[] = "Vexa.Status.Failed";

bool any_browser(const PluginState &state)
{
	return state.twitch_dock.browser || state.vk_dock.browser;
}

// Both panels get one startup script, composed once; the data call is then cut from that
// script's own buffer, so only one text as large as the database exists at a time. Each
// panel gets its script before its data call.
void hand_over(PluginState &state)
{
	ChatDock *docks[] = {&state.twitch_dock, &state.vk_dock};
	std::string startup_script = build_startup_script();
	for (ChatDock *dock : docks)
		if (dock->browser)
			dock->browser->setStartupScript(startup_script);
	const std::string data_script = data_script_from(std::move(startup_script));
	for (ChatDock *dock : docks)
		if (dock->browser)
			dock->browser->executeJavaScript(data_script);
}

bool save(const char *name, const std::string &bytes)
{
	const std::string path = module_config_path(name);
	if (write_file(path, bytes))
		return true;
	log_message(LOG_WARNING, "не удалось сохранить %s", path.c_str());
	return false;
}

// An archive that came without a head has none on disk either: an empty file would be
// a head that names nothing.
void save_head(const std::string &head)
{
	if (!head.empty()) {
		save(head_file, head);
		return;
	}
	const std::string path = module_config_path(head_file);
	if (!remove_file(path))
		log_message(LOG_WARNING, "не удалось сохранить %s", path.c_str());
}

// The head on disk must only ever name the archive on disk, so the old head goes
// before the archive is replaced and the new one is written after it. When the old
// head cannot go, the old pair stays as it was.
void store_archive(const std::string &body, const std::string &head)
{
	PluginState &state = plugin_state;
	const std::string head_path = module_config_path(head_file);
	if (!remove_file(head_path)) {
		log_message(LOG_WARNING, "не удалось сохранить %s", head_path.c_str());
		state.data_unsaved = true;
		return;
	}
	state.data_unsaved = !save(archive_file, body);
	if (!state.data_unsaved && !head.empty())
		save(head_file, head);
}

// True when the archive held the database already loaded.
bool apply_download(std::string &body, const std::string &head)
{
	PluginState &state = plugin_state;
	state.last_error.clear();
	state.data_head = head;
	state.checked_at = QDateTime::currentDateTime();

	if (base64_equals(body, state.data_base64)) {
		if (!state.data_unsaved)
			save_head(head);
		return true;
	}

	// Straight over the previous database, which nothing needs any more: its buffer is
	// reused, and no second text of this size exists.
	base64_encode(body, state.data_base64);
	state.data_size = body.size();
	store_archive(body, head);
	// Stored and encoded, the archive is needed no more: it goes before the panels' texts
	// are composed, so it is never alive beside them.
	const size_t size = body.size();
	std::string().swap(body);

	if (any_browser(state))
		hand_over(state);
	log_message(LOG_INFO, "база обновлена (%zu байт)", size);
	return false;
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

void apply_update_result(std::string body, const std::string &error, const std::string &head, bool up_to_date,
			 const std::string &detail, const std::string &head_error, const std::string &head_detail,
			 const CheckSighting &seen)
{
	PluginState &state = plugin_state;
	// First, so that the label below never shows a running check and the next trigger may launch.
	state.updating.store(false);

	// The check went on to the download; this only says why it had to.
	if (!head_error.empty() && head_detail.empty())
		log_message(LOG_WARNING, "ветка не проверилась: %s", head_error.c_str());
	else if (!head_error.empty())
		log_message(LOG_WARNING, "ветка не проверилась: %s — %s", head_error.c_str(), head_detail.c_str());

	bool same_database = false;
	if (up_to_date) {
		state.last_error.clear();
		state.checked_at = QDateTime::currentDateTime();
	} else if (body.empty()) {
		state.last_error = QString::fromUtf8(error.data(), static_cast<qsizetype>(error.size()));
		// The network library's own words for the failure, for whoever reads the log.
		if (detail.empty())
			log_message(LOG_WARNING, "база не скачалась: %s", error.c_str());
		else
			log_message(LOG_WARNING, "база не скачалась: %s — %s", error.c_str(), detail.c_str());
	} else {
		const bool loaded_commit = !state.data_base64.empty() && !seen.archive_commit.empty() &&
					   seen.archive_commit == state.data_head;
		same_database = apply_download(body, head) || loaded_commit;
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
