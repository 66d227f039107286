#include "core/download_pacing.hpp"

#include <algorithm>

namespace {

using namespace std::chrono_literals;

constexpr int downloads_per_head = 2;
// Twice the check interval, then doubled, as checks come every 15 minutes.
constexpr std::chrono::minutes first_wait = 30min;
constexpr std::chrono::minutes longest_wait = 24h;
// The update timer may fire a little early; a check that far short of the wait still counts.
constexpr std::chrono::minutes timer_slack = 5min;

} // namespace

bool DownloadPacing::download_now(const std::string &advertised, size_t answer, Clock::time_point now) const
{
	if (!advertised.empty())
		return advertised != head || mismatches < downloads_per_head;
	if (!spacing || answer != advertisement)
		return true;
	return now - last_download >= wait - timer_slack;
}

bool DownloadPacing::record(const CheckSighting &seen, bool same_database)
{
	if (!seen.advertised.empty()) {
		spacing = false;
		if (seen.advertised != head) {
			head = seen.advertised;
			mismatches = 0;
			warned = false;
		}
		if (!seen.downloaded || seen.archive_commit.empty() || seen.archive_commit == head)
			return false;
		if (++mismatches < downloads_per_head || warned)
			return false;
		warned = true;
		return true;
	}
	if (!seen.downloaded)
		return false;
	if (!same_database) {
		// New data: whatever the forge serves next may be newer still.
		spacing = false;
		return false;
	}
	const bool waited_before = spacing && seen.advertisement == advertisement;
	wait = waited_before ? std::min<Clock::duration>(wait * 2, longest_wait) : Clock::duration(first_wait);
	spacing = true;
	advertisement = seen.advertisement;
	last_download = seen.started;
	return false;
}
