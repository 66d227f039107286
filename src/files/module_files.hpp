#pragma once

#include <cstdint>
#include <limits>
#include <string>

// Path of `name` in the module's configuration folder, or empty when libobs has none.
std::string module_config_path(const char *name);

// Whole-file binary read; `out` is replaced only on success. Anything but a regular
// file, a failing read and a file larger than `max_size` bytes all fail.
bool read_file(const std::string &path, std::string &out,
	       uint64_t max_size = std::numeric_limits<uint64_t>::max());

// Replaces the file at `path` with exactly `bytes`, atomically: on failure the
// previous file is left as it was.
bool write_file(const std::string &path, const std::string &bytes);

// Removes the file at `path`; true when no file is there any more. A folder in its
// place is left alone and reported as a failure.
bool remove_file(const std::string &path);

// Whether `path` names a regular file (not a folder, device or nothing).
bool is_regular_file(const std::string &path);

// Whether anything at all is at `path`.
bool file_exists(const std::string &path);

// Creates the folder that is to hold `path`, with any missing ancestors.
// Failure is not reported; the caller's own open decides.
void create_parent_folder(const std::string &path);
