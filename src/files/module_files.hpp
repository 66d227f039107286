#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <string>

// Path of `name` in the module's configuration folder, or empty when libobs has none.
std::string module_config_path(const char *name);

// Whole-file binary read; `out` is replaced only on success. Anything but a regular
// file, a failing read and a file larger than `max_size` bytes all fail.
bool read_file(const std::string &path, std::string &out, uint64_t max_size = std::numeric_limits<uint64_t>::max());

// A regular file of the module's, read in parts: a large file need not be in memory
// whole. Only regular files open; nothing is thrown.
class FileReader {
public:
	// Opens `path` when it is a regular file of at most `max_size` bytes.
	explicit FileReader(const std::string &path, uint64_t max_size = std::numeric_limits<uint64_t>::max());

	bool is_open() const { return opened; }
	// The size when opened.
	uint64_t size() const { return file_size; }
	// Exactly `count` bytes at `offset` into `out`; false when fewer are there or the read fails.
	bool read_at(uint64_t offset, char *out, size_t count);
	// Whether the file has nothing beyond the size it was opened with.
	bool ends_at_size();

private:
	std::ifstream in;
	uint64_t file_size = 0;
	bool opened = false;
};

// Replaces the file at `path` with exactly `bytes`, atomically and durably: on failure
// the previous file is left as it was. The bytes go to a new file of this write's own
// beside `path` ("<name>.<16 hex digits>.tmp"), are flushed to the disk and renamed over
// `path`. Temporary files of earlier writes are removed first once they are an hour old
// (younger ones may be another process's write under way); links and FIFOs at such names
// go at once, unopened.
bool write_file(const std::string &path, const std::string &bytes);

// Asked between the pieces of a long write whether to give it up (OBS is exiting).
using StopRequested = std::function<bool()>;

// write_file in pieces, with `stop` asked before each: once it says so, the temporary
// file is removed, the file at `path` is left as it was, and the result is false.
bool write_file(const std::string &path, const std::string &bytes, const StopRequested &stop);

// Removes the file at `path`; true when no file is there any more. A folder in its
// place is left alone and reported as a failure.
bool remove_file(const std::string &path);

// Whether `path` names a regular file (not a folder, device or nothing) of at most
// `max_size` bytes; the size is asked of the file system, nothing is read.
bool is_regular_file(const std::string &path, uint64_t max_size = std::numeric_limits<uint64_t>::max());

// The size of the regular file at `path`, or nothing when no regular file is there.
std::optional<uint64_t> regular_file_size(const std::string &path);

// Whether anything at all is at `path`.
bool file_exists(const std::string &path);

// Creates the folder that is to hold `path`, with any missing ancestors.
// Failure is not reported; the caller's own open decides.
void create_parent_folder(const std::string &path);
