#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Whether `bytes` can be a whole zip archive: it starts with "PK", and its end record
// (signature PK\5\6) lies within its last 65,557 bytes and points at a central
// directory inside the file. A truncated download or a page that merely starts with
// "PK" fails.
bool is_whole_zip(std::string_view bytes);

// How many of an archive's last bytes hold its end record, with the longest comment.
constexpr size_t zip_end_span = 22 + 65535;

// The same check on a file of `size` bytes from its first bytes (two suffice) and its
// last min(size, zip_end_span) bytes, so that a large file need not be read whole first.
bool is_whole_zip(std::string_view first_bytes, std::string_view tail, uint64_t size);
