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
#include <system_error>
#include <thread>
#include <utility>

namespace {

constexpr char repository_url[] = VEXA_DATA_REPO_URL;
constexpr char advertisement_path[] = ".git/info/refs?service=git-upload-pack";
constexpr char archive_path[] = "/archive/main.zip";

constexpr uint64_t advertisement_cap = 65536;
constexpr uint64_t archive_cap = 16777216;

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
void prepare(UpdateResult &result, const DownloadContext &context)
{
	PreparedDownload download;
	if (prepare_download(
		    std::exchange(result.body, {}), result.head, context, [] { return requests_closed(); }, download)) {
		result.download = std::move(download);
		return;
	}
	result.error = failure_reason::closing;
	result.detail.clear();
}

// The head of main, read from the advertisement as it arrives: the request ends once the
// head's packet is in, so that the tags git lists after the branches count against no
// cap. When main's own packet does not come within the cap, HEAD's id stands in for it
// where HEAD points at main. Empty, with the reason in `failure`, when there is none;
// `answer` then tells this answer from another.
std::string fetch_main_head(HeadFailure &failure, size_t &answer)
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
	// A failure's own words may name what changes from one try to the next; its reason does not.
	answer = std::hash<std::string>{}(fetched ? advertisement : failure.error);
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
			       state.page_script};
}

void start_update()
{
	PluginState &state = plugin_state;
	// Without a receiver (before startup, after exit) no result could be applied.
	if (!state.result_receiver || state.updating.exchange(true))
		return;
	// Only the applied result clears `updating`, so this thread has already posted.
	if (state.worker.joinable())
		state.worker.join();

	UpdateTask task{state.data_head,       state.data_call != nullptr, state.result_receiver.get(),
			state.download_pacing, state.download_progress,    download_context(state)};
	try {
		state.worker = std::thread(update_worker, std::move(task));
	} catch (const std::system_error &) {
		// No result will come to clear the flag: clear it here, or every later check is dropped.
		state.updating.store(false);
		state.last_error = QString::fromUtf8(failure_reason::thread_failed);
		refresh_status_label();
	}
}

void update_worker(UpdateTask task)
{
	CheckSighting seen;
	seen.started = DownloadPacing::Clock::now();
	HeadFailure head_failure;
	std::string head = fetch_main_head(head_failure, seen.advertisement);
	seen.advertised = head;

	// Held back, the download would only bring what the last ones brought: the loaded
	// database is as current as this forge can tell.
	if (task.has_data && ((!head.empty() && head == task.head) ||
			      !task.pacing.download_now(head, seen.advertisement, seen.started))) {
		UpdateResult current;
		current.head = std::move(head);
		current.up_to_date = true;
		current.head_error = std::move(head_failure.error);
		current.head_detail = std::move(head_failure.detail);
		current.seen = std::move(seen);
		post_result(task.receiver, std::move(current));
		return;
	}

	std::string error;
	std::string detail;
	std::string body;
	task.progress->begin();
	const ReceivedSoFar report = [&task](uint64_t received, std::optional<uint64_t> total) {
		task.progress->advance(received, total);
	};
	const bool downloaded = http_get(std::string(repository_url) + archive_path, body, error, archive_cap, &detail,
					 nullptr, report);
	task.progress->end();
	if (downloaded) {
		std::string_view comment;
		if (!is_whole_zip(body, &comment)) {
			error = failure_reason::not_an_archive;
			body.clear();
		} else {
			seen.downloaded = true;
			if (is_commit_id(comment)) {
				// The archive's own commit, which a lagging forge may serve after the
				// advertisement has moved on: then the next check finds the difference.
				head = std::string(comment);
				seen.archive_commit = head;
			}
		}
	} else {
		body.clear();
	}
	UpdateResult result;
	result.body = std::move(body);
	result.error = std::move(error);
	result.head = std::move(head);
	result.detail = std::move(detail);
	result.head_error = std::move(head_failure.error);
	result.head_detail = std::move(head_failure.detail);
	result.seen = std::move(seen);
	if (!result.body.empty())
		prepare(result, task.download);
	post_result(task.receiver, std::move(result));
}
