#pragma once

// An allocation may fail on any of the module's threads (the download's reservation, the
// 22 MB texts): each thread catches it at its top, so that it ends in a failed result and
// never in std::terminate, which would take OBS down.

// Where the tests make an allocation fail: the thread names in VEXA_FAIL_ALLOCATION
// ("download", "compose", "release", "start"). Throws std::bad_alloc when it names `where`.
void allocation_point(const char *where);
