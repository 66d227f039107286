// The waits between head-less downloads, which the module's tests cannot sit through: a
// check every 15 minutes, on a clock of the test's own.

#include "core/download_pacing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = DownloadPacing::Clock;

constexpr size_t login_page = 1;
constexpr size_t other_page = 2;

// A check every 15 minutes without a head, each download bringing back the loaded
// database: the minutes at which a download was made.
std::vector<long> download_minutes(DownloadPacing &pacing, Clock::time_point start, long minutes, size_t answer)
{
	std::vector<long> made;
	for (long minute = 0; minute <= minutes; minute += 15) {
		const Clock::time_point now = start + std::chrono::minutes(minute);
		if (!pacing.download_now("", answer, now))
			continue;
		made.push_back(minute);
		CheckSighting seen;
		seen.advertisement = answer;
		seen.downloaded = true;
		seen.started = now;
		EXPECT_FALSE(pacing.record(seen, true));
	}
	return made;
}

TEST(DownloadPacing, HeadlessDownloadsWaitTwiceAsLongEachTimeUpToADay)
{
	DownloadPacing pacing;
	const Clock::time_point start = Clock::now();
	// 0, then 30 minutes on, 60, 120, … 960, then a day at most.
	const std::vector<long> expected{0, 30, 90, 210, 450, 930, 1890, 3330, 4770, 6210};
	EXPECT_EQ(download_minutes(pacing, start, 6210 + 1425, login_page), expected);

	// Another answer downloads at once, and its wait starts over.
	const Clock::time_point later = start + 6210min + 1440min;
	EXPECT_EQ(download_minutes(pacing, later, 90, other_page), (std::vector<long>{0, 30, 90}));
}

TEST(DownloadPacing, NewDataOrALearnedHeadEndsTheWait)
{
	DownloadPacing pacing;
	const Clock::time_point start = Clock::now();
	CheckSighting seen;
	seen.advertisement = login_page;
	seen.downloaded = true;
	seen.started = start;
	pacing.record(seen, true);
	EXPECT_FALSE(pacing.download_now("", login_page, start + 15min));

	// The archive brought new data: whatever comes next may be newer still.
	seen.started = start + 30min;
	pacing.record(seen, false);
	EXPECT_TRUE(pacing.download_now("", login_page, start + 45min));

	pacing.record(seen, true);
	EXPECT_FALSE(pacing.download_now("", login_page, start + 45min));
	CheckSighting with_head;
	with_head.advertised = std::string(40, 'a');
	pacing.record(with_head, false);
	EXPECT_TRUE(pacing.download_now("", login_page, start + 45min));

	// A failed download starts no wait.
	CheckSighting failed;
	failed.advertisement = login_page;
	failed.started = start + 60min;
	pacing.record(failed, false);
	EXPECT_TRUE(pacing.download_now("", login_page, start + 75min));
}

TEST(DownloadPacing, ArchiveOfAnotherCommitIsFetchedTwicePerHead)
{
	DownloadPacing pacing;
	const Clock::time_point now = Clock::now();
	const std::string head(40, 'a'), moved(40, 'b'), archive(40, 'c');
	CheckSighting seen;
	seen.advertised = head;
	seen.archive_commit = archive;
	seen.downloaded = true;

	EXPECT_TRUE(pacing.download_now(head, 0, now));
	EXPECT_FALSE(pacing.record(seen, false));
	EXPECT_TRUE(pacing.download_now(head, 0, now));
	EXPECT_TRUE(pacing.record(seen, true)); // the bound holds from here: said once
	EXPECT_FALSE(pacing.download_now(head, 0, now));
	EXPECT_FALSE(pacing.download_now(head, 0, now + 48h));

	EXPECT_TRUE(pacing.download_now(moved, 0, now));
	seen.advertised = moved;
	EXPECT_FALSE(pacing.record(seen, true));
	EXPECT_TRUE(pacing.download_now(moved, 0, now));
	EXPECT_TRUE(pacing.record(seen, true));

	// An archive that names the advertised head, or none, counts for nothing.
	const std::string third(40, 'd');
	seen.advertised = third;
	for (const std::string &commit : {third, std::string()}) {
		seen.archive_commit = commit;
		for (int check = 0; check < 3; ++check) {
			EXPECT_TRUE(pacing.download_now(third, 0, now));
			EXPECT_FALSE(pacing.record(seen, false));
		}
	}
}

} // namespace
