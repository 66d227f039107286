#include "core/download_pacing.hpp"

#include <algorithm>
#include <utility>

namespace {

using namespace std::chrono_literals;

// The next check (they come every 15 minutes), then doubled up to a day: about seven
// downloads on the first day of a forge that never brings its head, one a day after it.
constexpr std::chrono::minutes first_wait = 15min;
constexpr std::chrono::minutes longest_wait = 24h;
// The update timer may fire a little early; a check that far short of the wait still counts.
constexpr std::chrono::minutes timer_slack = 5min;
constexpr size_t remembered_heads = 32;

} // namespace

bool DownloadPacing::may_download(Clock::time_point now) const
{
	return !waiting || now >= *next_download();
}

std::optional<DownloadPacing::Clock::time_point> DownloadPacing::next_download() const
{
	if (!waiting)
		return std::nullopt;
	return wait_start + wait - timer_slack;
}

void DownloadPacing::missed(DownloadShortfall shortfall, Clock::time_point started)
{
	wait = waiting ? std::min<Clock::duration>(wait * 2, longest_wait) : Clock::duration(first_wait);
	wait_start = started;
	waiting = true;
	why = std::move(shortfall);
}

void DownloadPacing::brought()
{
	waiting = false;
	warned = false;
}

bool DownloadPacing::went_back_to(const std::string &head, const std::string &loaded)
{
	if (!loaded.empty() && (loaded_heads.empty() || loaded_heads.back() != loaded)) {
		loaded_heads.erase(std::remove(loaded_heads.begin(), loaded_heads.end(), loaded), loaded_heads.end());
		loaded_heads.push_back(loaded);
		if (loaded_heads.size() > remembered_heads)
			loaded_heads.pop_front();
	}
	return head != loaded && std::find(loaded_heads.begin(), loaded_heads.end(), head) != loaded_heads.end();
}

bool DownloadPacing::first_hold()
{
	if (!waiting || warned)
		return false;
	warned = true;
	return true;
}
