#pragma once

#include <chrono>
#include <cstddef>
#include <string>

// What one check learned, for the checks after it.
struct CheckSighting {
	// main's head as the advertisement gave it, or empty when it gave none.
	std::string advertised;
	// Tells one answer to the advertisement's request from another, where it gave no head.
	size_t advertisement = 0;
	// The commit the downloaded archive names in its comment, or empty.
	std::string archive_commit;
	// A whole archive came.
	bool downloaded = false;
	std::chrono::steady_clock::time_point started;
};

// Keeps a forge whose two answers disagree, or say too little, from costing a whole
// download at every check:
// - for one advertised head whose archive names another commit, the archive is fetched
//   twice (the second time for a cache that lags a few seconds behind), then not again
//   until the head moves;
// - where no head can be learned, an archive that only brought back the database already
//   loaded is fetched again after a wait that doubles each time, up to a day, until a head
//   is learned or the advertisement's answer changes.
// Memory only: a restart may try once more.
class DownloadPacing {
public:
	using Clock = std::chrono::steady_clock;

	// Asked by the worker, on its copy, when the loaded database is not known to be current.
	bool download_now(const std::string &advertised, size_t advertisement, Clock::time_point now) const;

	// After every applied check. `same_database`: the archive that came held the database
	// already loaded. True once per advertised head, when its downloads stop, for the log.
	bool record(const CheckSighting &seen, bool same_database);

private:
	std::string head; // the advertised head `mismatches` counts for
	int mismatches = 0;
	bool warned = false;

	bool spacing = false;     // head-less downloads wait
	size_t advertisement = 0; // the answer they wait on
	Clock::time_point last_download;
	Clock::duration wait{};
};
