#include "update/update_result.hpp"

#include "docks/startup_script.hpp"
#include "files/module_files.hpp"
#include "module/log_message.hpp"
#include "module/plugin_state.hpp"

#include <QByteArray>
#include <QDateTime>
#include <QLabel>

#include <string_view>

namespace {

constexpr char head_file[] = "data.head";
constexpr char archive_file[] = "data.zip";

constexpr char loaded_status[] = "База смайлов: %1 КБ, проверена %2";
constexpr char empty_status[] = "База смайлов ещё не скачана";
constexpr char running_suffix[] = " · обновляю…";
constexpr char error_line[] = "\nПоследняя попытка не удалась: ";
constexpr char date_format[] = "dd.MM HH:mm";

void hand_over_to(ChatDock &dock, const std::string &data_script)
{
	QCefWidget *browser = dock.browser;
	if (!browser)
		return;
	browser->setStartupScript(build_startup_script());
	browser->executeJavaScript(data_script);
}

// data.zip goes first and data.head after it, so the head on disk only ever names
// the archive on disk. When the archive cannot be written, the empty head makes the
// next start download again instead of trusting whatever data.zip still holds.
void store_archive(const std::string &body, const std::string &head)
{
	PluginState &state = plugin_state;
	state.data_unsaved = !write_file(module_config_path(archive_file), body);
	write_file(module_config_path(head_file), state.data_unsaved ? std::string() : head);
}

void apply_download(const std::string &body, const std::string &head)
{
	PluginState &state = plugin_state;
	state.last_error.clear();
	state.data_head = head;
	const QByteArray encoded = QByteArray::fromRawData(body.data(), static_cast<qsizetype>(body.size())).toBase64();
	state.checked_at = QDateTime::currentDateTime();

	if (std::string_view(encoded.constData(), static_cast<size_t>(encoded.size())) == state.data_base64) {
		if (!state.data_unsaved)
			write_file(module_config_path(head_file), head);
		return;
	}

	state.data_base64.assign(encoded.constData(), static_cast<size_t>(encoded.size()));
	state.data_size = body.size();
	store_archive(body, head);

	const std::string data_script = build_data_script();
	hand_over_to(state.twitch_dock, data_script);
	hand_over_to(state.vk_dock, data_script);
	log_message(LOG_INFO, "база обновлена (%zu байт)", body.size());
}

} // namespace

void apply_update_result(const std::string &body, const std::string &error, const std::string &head, bool up_to_date)
{
	PluginState &state = plugin_state;
	// First, so that the label below never shows a running check and the next trigger may launch.
	state.updating.store(false);

	if (up_to_date) {
		state.last_error.clear();
		state.checked_at = QDateTime::currentDateTime();
	} else if (body.empty()) {
		state.last_error = QString::fromUtf8(error.data(), static_cast<qsizetype>(error.size()));
		log_message(LOG_WARNING, "база не скачалась: %s", error.c_str());
	} else {
		apply_download(body, head);
	}

	refresh_status_label();
}

QString status_text()
{
	const PluginState &state = plugin_state;
	QString text;
	if (state.data_size != 0)
		text = QString::fromUtf8(loaded_status)
			       .arg(QString::number(state.data_size >> 10),
				    state.checked_at.toString(QString::fromLatin1(date_format)));
	else
		text = QString::fromUtf8(empty_status);

	if (state.updating.load())
		text += QString::fromUtf8(running_suffix);
	if (!state.last_error.isEmpty())
		text += QString::fromUtf8(error_line) + state.last_error;
	return text;
}

void refresh_status_label()
{
	if (QLabel *label = plugin_state.status_label)
		label->setText(status_text());
}
