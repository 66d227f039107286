#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>

// Why a download did not bring the database the advertisement named.
struct DownloadShortfall {
	enum class Kind {
		other_commit,  // the archive names another commit than main's head
		same_database, // it brought back the database already loaded, for a head it is not
		no_head,       // no head was learned to compare it with
		failed,        // nothing usable came
		earlier_head,  // main went back to a head this run had loaded before
	};
	Kind kind = Kind::failed;
	// no_head and failed: the reason, as the log gives it.
	std::string reason;
	// main's head as advertised, and the commit the archive names (either may be empty).
	std::string advertised;
	std::string archive_commit;
};

// One rule for automatic checks, whatever a forge answers: an automatic download that did
// not bring the advertised head puts the next one on a wait that doubles, from the next
// check up to a day; only a download that brought a head new to this run ends the wait.
// Different advertisements, failures or heads do not, so no variation of the answers buys
// more than about ten downloads a day. A press of the dialog's button is not held back,
// but what its download brings counts the same. Memory only: a restart may try once more.
class DownloadPacing {
public:
	using Clock = std::chrono::steady_clock;

	// Whether an automatic check started at `now` may download.
	bool may_download(Clock::time_point now) const;
	// While automatic downloads wait: the earliest start of a check that may download.
	std::optional<Clock::time_point> next_download() const;
	// The download that made them wait last.
	const DownloadShortfall &shortfall() const { return why; }

	// A download (started at `started`) that did not bring the advertised head.
	void missed(DownloadShortfall shortfall, Clock::time_point started);
	// A download that brought the advertised head, new to this run.
	void brought();

	// Whether `head` was loaded earlier in this run; `loaded`, the head loaded until now,
	// is remembered first. Asked for every download that brought the advertised head.
	bool went_back_to(const std::string &head, const std::string &loaded);

	// True once per wait, for the one log line that says automatic downloads wait.
	bool first_hold();

private:
	bool waiting = false;
	Clock::time_point wait_start;
	Clock::duration wait{};
	DownloadShortfall why;
	bool warned = false;
	// The heads loaded in this run, the latest last; a few dozen at most.
	std::deque<std::string> loaded_heads;
};
