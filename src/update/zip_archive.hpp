#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

// Reads exactly `count` bytes at `offset` of an archive into `out`; false when it cannot.
using ZipRead = std::function<bool(uint64_t offset, char *out, size_t count)>;

// Whether an archive of `size` bytes is a whole zip archive: a local header at its start,
// and at its end an end record (its comment ending the file) whose central directory is
// really there: it ends where the end record (or the zip64 end record) begins, holds at
// least one entry and exactly as many as the record counts, and its first entry's local
// header is the one at the start. A cut download, a page that starts with "PK", or a zip
// stored inside a cut archive fails. The end and the directory are read in pieces of
// about 64 KiB, so a large archive need not be in memory.
bool is_whole_zip(const ZipRead &read, uint64_t size);

// The same check on bytes in memory. For a whole archive, `comment` (when given) is set
// to the end record's comment, a view into `bytes`.
bool is_whole_zip(std::string_view bytes, std::string_view *comment = nullptr);
