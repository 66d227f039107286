#include "update/update_result.hpp"

#include "docks/startup_script.hpp"
#include "core/interface_text.hpp"
#include "core/log_message.hpp"
#include "core/plugin_state.hpp"
#include "update/failure_reason_text.hpp"

#include <QDateTime>
#include <QLabel>

#include <memory>
#include <utility>

namespace {

constexpr char loaded_status_key[] = "Vexa.Status.Loaded";
constexpr char empty_status_key[] = "Vexa.Status.Empty";
constexpr char running_status_key[] = "Vexa.Status.Running";
constexpr char failed_status_key[] = "Vexa.Status.Failed";
constexpr char date_format[] = "dd.MM HH:mm";

// Both panels get their startup script first, then the data call runs in both pages.
void hand_over(PluginState &state, const std::string &startup_script, const std::string &data_call)
{
	ChatDock *docks[] = {&state.twitch_dock, &state.vk_dock};
	for (ChatDock *dock : docks)
		if (dock->browser)
			dock->browser->setStartupScript(startup_script);
	for (ChatDock *dock : docks)
		if (dock->browser)
			dock->browser->executeJavaScript(data_call);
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
	if (state.twitch_dock.browser || state.vk_dock.browser) {
		// The channel changed while the worker composed (rare): composed again here.
		if (download.twitch != state.channels.twitch)
			startup_script = std::make_shared<const std::string>(build_startup_script());
		hand_over(state, *startup_script, *state.data_call);
	}
	log_message(LOG_INFO, "база обновлена (%zu байт)", static_cast<size_t>(download.size));
	state.releaser.release({std::move(replaced), std::move(startup_script)});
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
		apply_download(*result.download, result.head);
	}

	refresh_status_label();
}

QString status_text()
{
	const PluginState &state = plugin_state;
	QString text;
	if (state.data_size != 0)
		text = interface_text(loaded_status_key)
			       .arg(QString::number(state.data_size >> 10),
				    state.checked_at.toString(QString::fromLatin1(date_format)));
	else
		text = interface_text(empty_status_key);

	if (state.updating.load())
		text = interface_text(running_status_key).arg(text);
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
