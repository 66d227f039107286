#include "update/update_check.hpp"

#include "core/download_progress.hpp"
#include "core/plugin_state.hpp"
#include "files/module_files.hpp"
#include "update/commit_id.hpp"
#include "update/failure_reasons.hpp"
#include "update/http_client.hpp"
#include "update/main_head.hpp"
#include "update/update_result.hpp"
#include "update/zip_archive.hpp"

#include <QCoreApplication>
#include <QMetaObject>

#include <cstdint>
#include <functional>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace {

constexpr char repository_url[] = VEXA_DATA_REPO_URL;
constexpr char advertisement_path[] = ".git/info/refs?service=git-upload-pack";
constexpr char archive_path[] = "/archive/main.zip";

constexpr uint64_t advertisement_cap = 65536;

// Why the advertisement gave no head, for the log.
struct HeadFailure {
	std::string error;
	std::string detail;
};

// The receiver goes at OBS's exit; Qt then drops a result still queued for it, which
// would otherwise be applied while OBS is shutting down.
void post_result(QObject *receiver, UpdateResult result)
{
	QMetaObject::invokeMethod(
		receiver, [result = std::move(result)]() mutable { apply_update_result(std::move(result)); },
		Qt::QueuedConnection);
}

// Everything of a downloaded archive that need not be on the interface thread is done
// here: the comparison, the files, the encoding and the panels' texts. At OBS's exit it
// ends early, and the result says so (it is dropped with its receiver anyway).
void prepare(UpdateResult &result, std::string body, const DownloadContext &context)
{
	PreparedDownload download;
	if (prepare_download(
		    std::move(body), result.download_head(), context, [] { return requests_closed(); }, download)) {
		result.download = std::move(download);
		return;
	}
	result.error = failure_reason::closing;
	result.detail.clear();
}

// A check that brings no database stores the loaded one where an earlier check could not.
void store_loaded_again(UpdateResult &result, const DownloadContext &context)
{
	StoredAgain stored;
	if (store_again(
		    context, [] { return requests_closed(); }, stored))
		result.stored_again = std::move(stored);
}

// The head of main, read from the advertisement as it arrives: the request ends once the
// head's packet is in, so that the tags git lists after the branches count against no
// cap. When main's own packet does not come within the cap, HEAD's id stands in for it
// where HEAD points at main. Empty, with the reason in `failure`, when there is none.
std::string fetch_main_head(HeadFailure &failure)
{
	MainHeadReader reader;
	const EnoughReceived head_read = [&reader](const std::string &received) {
		return reader.read(received) != MainHeadReader::State::reading;
	};
	std::string advertisement;
	const bool fetched = http_get(std::string(repository_url) + advertisement_path, advertisement, failure.error,
				      advertisement_cap, &failure.detail, head_read);
	if (fetched && reader.finish(advertisement) == MainHeadReader::State::found)
		return reader.head();
	// Only while main's packet may still be to come: an advertisement that ended without it
	// names no main, whatever HEAD claims.
	if (reader.state() == MainHeadReader::State::reading && !reader.head_by_symref().empty()) {
		failure = {};
		return reader.head_by_symref();
	}
	if (fetched)
		failure.error = failure_reason::no_main_branch;
	return {};
}

} // namespace

DownloadContext download_context(const PluginState &state)
{
	return DownloadContext{state.data_call,
			       state.data_unsaved,
			       module_config_path("data.zip"),
			       module_config_path("data.head"),
			       state.channels.twitch,
			       state.page_script,
			       state.data_head,
			       state.head_unsaved};
}

void start_update(CheckTrigger trigger)
{
	PluginState &state = plugin_state;
	// Without a receiver (before startup, after exit) no result could be applied.
	if (!state.result_receiver || state.updating.exchange(true))
		return;
	// Only the applied result clears `updating`, so this thread has already posted.
	if (state.worker.joinable())
		state.worker.join();

	UpdateTask task{state.data_head, state.result_receiver.get(),
			trigger == CheckTrigger::automatic ? state.download_pacing.next_download() : std::nullopt,
			state.download_progress, download_context(state)};
	try {
		state.worker = std::thread(update_worker, std::move(task));
	} catch (const std::system_error &) {
		// No result will come to clear the flag: clear it here, or every later check is dropped.
		state.updating.store(false);
		state.last_error = QString::fromUtf8(failure_reason::thread_failed);
		refresh_status_label();
	}
}

namespace {

void run_check(UpdateTask &task, DownloadPacing::Clock::time_point started)
{
	UpdateResult result;
	result.started = started;
	HeadFailure head_failure;
	result.advertised = fetch_main_head(head_failure);
	result.head_error = std::move(head_failure.error);
	result.head_detail = std::move(head_failure.detail);

	// A database on disk or not, the loaded one is current when it has main's head.
	result.up_to_date = task.download.loaded && !result.advertised.empty() && result.advertised == task.head;
	result.held_back = !result.up_to_date && task.download_from && result.started < *task.download_from;
	if (!result.download_tried()) {
		store_loaded_again(result, task.download);
		post_result(task.receiver, std::move(result));
		return;
	}

	std::string body;
	task.progress->begin();
	const ReceivedSoFar report = [&task](uint64_t received, std::optional<uint64_t> total) {
		task.progress->advance(received, total);
	};
	const bool downloaded = http_get(std::string(repository_url) + archive_path, body, result.error, archive_cap,
					 &result.detail, nullptr, report);
	task.progress->end();
	std::string_view comment;
	if (downloaded && !is_whole_zip(body, &comment))
		result.error = failure_reason::not_an_archive;
	if (downloaded && result.error.empty()) {
		if (is_commit_id(comment))
			result.archive_commit = std::string(comment);
		prepare(result, std::move(body), task.download);
	} else {
		std::string().swap(body);
		store_loaded_again(result, task.download);
	}
	post_result(task.receiver, std::move(result));
}

} // namespace

void update_worker(UpdateTask task)
{
	// Kept here too: a check that ran out of memory is a failed download for the waits.
	const DownloadPacing::Clock::time_point started = DownloadPacing::Clock::now();
	try {
		run_check(task, started);
	} catch (const std::bad_alloc &) {
		// What the failed allocation asked for is back by now; a small result fits.
		task.progress->end();
		UpdateResult failed;
		failed.error = failure_reason::out_of_memory;
		failed.started = started;
		try {
			post_result(task.receiver, std::move(failed));
		} catch (const std::bad_alloc &) {
			// Not even that: `updating` stays set until OBS restarts, but OBS runs on.
		}
	}
}
