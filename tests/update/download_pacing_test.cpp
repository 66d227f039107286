// The waits between automatic downloads, which the module's tests cannot sit through: a
// check every 15 minutes, on a clock of the test's own.

#include "core/download_pacing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = DownloadPacing::Clock;
using Kind = DownloadShortfall::Kind;

const std::string head_a(40, 'a');
const std::string head_b(40, 'b');

// A check every 15 minutes from `start` for `minutes`; each one that may download does,
// and `outcome` says what its download brought (none: the advertised head). Returns the
// minutes at which a download was made.
std::vector<long> download_minutes(DownloadPacing &pacing, Clock::time_point start, long minutes,
				   const std::function<std::optional<DownloadShortfall>(long minute)> &outcome)
{
	std::vector<long> made;
	for (long minute = 0; minute <= minutes; minute += 15) {
		const Clock::time_point now = start + std::chrono::minutes(minute);
		if (!pacing.may_download(now))
			continue;
		made.push_back(minute);
		if (const std::optional<DownloadShortfall> why = outcome(minute))
			pacing.missed(*why, now);
		else
			pacing.brought();
	}
	return made;
}

DownloadShortfall shortfall(Kind kind, const std::string &reason = "")
{
	return DownloadShortfall{kind, reason, head_a, head_b};
}

TEST(DownloadPacing, MissedDownloadsWaitTwiceAsLongEachTimeUpToADay)
{
	DownloadPacing pacing;
	const Clock::time_point start = Clock::now();
	// Whatever each miss is, and however the answers vary: 15 minutes, then 30, 60, …, a day at most.
	const Kind kinds[] = {Kind::failed, Kind::no_head, Kind::other_commit, Kind::same_database, Kind::earlier_head};
	size_t next = 0;
	const std::vector<long> made = download_minutes(pacing, start, 3 * 1440, [&](long minute) {
		return shortfall(kinds[next++ % 5], "сервер ответил " + std::to_string(502 + minute % 2));
	});
	EXPECT_EQ(made, (std::vector<long>{0, 15, 45, 105, 225, 465, 945, 1905, 3345}));
	// The bound: over any day, at most about ten downloads that did not bring the head.
	for (long from = 0; from <= 2 * 1440; from += 15) {
		const auto in_day = std::count_if(made.begin(), made.end(),
						  [&](long minute) { return minute >= from && minute < from + 1440; });
		EXPECT_LE(in_day, 10) << "from minute " << from;
	}
	EXPECT_EQ(pacing.shortfall().kind, kinds[(made.size() - 1) % 5]);
}

TEST(DownloadPacing, OnlyADownloadThatBroughtTheHeadEndsTheWait)
{
	DownloadPacing pacing;
	const Clock::time_point start = Clock::now();
	EXPECT_TRUE(pacing.may_download(start));
	EXPECT_FALSE(pacing.next_download());

	pacing.missed(shortfall(Kind::other_commit), start);
	pacing.missed(shortfall(Kind::failed, "сервер ответил 503"), start + 15min);
	ASSERT_TRUE(pacing.next_download());
	EXPECT_EQ(*pacing.next_download(), start + 15min + 30min - 5min);
	EXPECT_FALSE(pacing.may_download(start + 30min));
	EXPECT_TRUE(pacing.may_download(start + 45min));
	EXPECT_EQ(pacing.shortfall().reason, "сервер ответил 503");

	// A press a few minutes later whose download brings the wrong archive again: the wait
	// doubles from the press.
	pacing.missed(shortfall(Kind::other_commit), start + 20min);
	EXPECT_EQ(*pacing.next_download(), start + 20min + 60min - 5min);

	pacing.brought();
	EXPECT_FALSE(pacing.next_download());
	EXPECT_TRUE(pacing.may_download(start + 21min));
	// A new wait starts from the next check again.
	pacing.missed(shortfall(Kind::no_head, "слишком большой ответ"), start + 30min);
	EXPECT_EQ(*pacing.next_download(), start + 30min + 15min - 5min);
}

TEST(DownloadPacing, FirstHoldIsToldOncePerWait)
{
	DownloadPacing pacing;
	EXPECT_FALSE(pacing.first_hold());
	pacing.missed(shortfall(Kind::failed), Clock::now());
	EXPECT_TRUE(pacing.first_hold());
	pacing.missed(shortfall(Kind::same_database), Clock::now());
	EXPECT_FALSE(pacing.first_hold());
	pacing.brought();
	EXPECT_FALSE(pacing.first_hold());
	pacing.missed(shortfall(Kind::other_commit), Clock::now());
	EXPECT_TRUE(pacing.first_hold());
}

// A forge that switches main between two commits, each with its own archive, would
// otherwise download at every check: going back to a head loaded before ends no wait.
TEST(DownloadPacing, HeadLoadedEarlierInTheRunIsNoNewHead)
{
	DownloadPacing pacing;
	EXPECT_FALSE(pacing.went_back_to(head_b, head_a)); // a, loaded from the cache, then b
	EXPECT_TRUE(pacing.went_back_to(head_a, head_b));
	EXPECT_TRUE(pacing.went_back_to(head_b, head_a));
	EXPECT_FALSE(pacing.went_back_to(std::string(40, 'c'), head_b));
	// The head loaded now is not one to go back to, nor is an empty one.
	EXPECT_FALSE(pacing.went_back_to(std::string(40, 'c'), std::string(40, 'c')));
	EXPECT_FALSE(pacing.went_back_to("", ""));

	// Only the latest few dozen are kept.
	DownloadPacing long_run;
	std::string loaded = "0";
	for (int number = 1; number <= 40; ++number) {
		const std::string head = std::to_string(number);
		EXPECT_FALSE(long_run.went_back_to(head, loaded));
		loaded = head;
	}
	EXPECT_TRUE(long_run.went_back_to("20", loaded));
	EXPECT_FALSE(long_run.went_back_to("2", "20"));
}

} // namespace
