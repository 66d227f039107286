#include "update/update_check.hpp"

#include "module/plugin_state.hpp"
#include "update/http_client.hpp"
#include "update/main_head.hpp"
#include "update/update_result.hpp"

#include <QCoreApplication>
#include <QMetaObject>

#include <cstdint>
#include <system_error>
#include <thread>
#include <utility>

namespace {

constexpr char repository_url[] = VEXA_DATA_REPO_URL;
constexpr char advertisement_path[] = ".git/info/refs?service=git-upload-pack";
constexpr char archive_path[] = "/archive/main.zip";

constexpr uint64_t advertisement_cap = 65536;
constexpr uint64_t archive_cap = 16777216;

constexpr char not_an_archive[] = "вместо архива пришло что-то другое";
constexpr char thread_failed[] = "не удалось запустить проверку";

bool looks_like_zip(const std::string &body)
{
	return body.size() >= 4 && body[0] == 'P' && body[1] == 'K';
}

void post_result(std::string body, std::string error, std::string head, bool up_to_date)
{
	QMetaObject::invokeMethod(
		QCoreApplication::instance(),
		[body = std::move(body), error = std::move(error), head = std::move(head), up_to_date]() {
			apply_update_result(body, error, head, up_to_date);
		},
		Qt::QueuedConnection);
}

} // namespace

void start_update()
{
	PluginState &state = plugin_state;
	if (state.updating.exchange(true))
		return;
	// Only the applied result clears `updating`, so this thread has already posted.
	if (state.worker.joinable())
		state.worker.join();

	UpdateTask task{state.data_head, !state.data_base64.empty()};
	try {
		state.worker = std::thread(update_worker, std::move(task));
	} catch (const std::system_error &) {
		// No result will come to clear the flag: clear it here, or every later check is dropped.
		state.updating.store(false);
		state.last_error = QString::fromUtf8(thread_failed);
		refresh_status_label();
	}
}

void update_worker(UpdateTask task)
{
	std::string advertisement;
	std::string error;
	std::string head;
	if (http_get(std::string(repository_url) + advertisement_path, advertisement, error, advertisement_cap))
		head = parse_main_head(advertisement);

	if (!head.empty() && head == task.head && task.has_data) {
		post_result({}, {}, std::move(head), true);
		return;
	}

	error.clear();
	std::string body;
	if (http_get(std::string(repository_url) + archive_path, body, error, archive_cap)) {
		if (!looks_like_zip(body)) {
			error = not_an_archive;
			body.clear();
		}
	} else {
		body.clear();
	}
	post_result(std::move(body), std::move(error), std::move(head), false);
}
