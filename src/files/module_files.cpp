#include "files/module_files.hpp"
#include "files/new_file.hpp"

#include <obs-module.h>
#include <util/util.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// UTF-8 on every platform: on Windows this becomes the wide path, so folder names
// outside the system code page survive.
fs::path to_path(const std::string &utf8)
{
	return fs::u8path(utf8);
}

// Temporary files go beside the target, so that the rename stays on one file system,
// each under a name of its own: a second OBS writing the same folder ("Launch anyway")
// must never take or rename another writer's file. "<name>.<16 hex digits>.tmp"; earlier
// versions used "<name>.tmp", whose leftovers go the same way.
constexpr char temporary_suffix[] = ".tmp";
constexpr size_t temporary_digits = 16;

// A leftover younger than this may be another process's write under way: its pieces and
// its flush take seconds at most.
constexpr auto leftover_age = std::chrono::hours(1);

// The clock goes in too, should the system's random source be missing or repeat itself.
uint64_t random_number()
{
	uint64_t number = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
	try {
		std::random_device device;
		number ^= uint64_t(device()) << 32 ^ device();
	} catch (const std::exception &) {
	}
	return number;
}

fs::path temporary_sibling(const fs::path &target)
{
	static const char digits[] = "0123456789abcdef";
	uint64_t number = random_number();
	std::string middle(temporary_digits, '0');
	for (char &digit : middle) {
		digit = digits[number & 15];
		number >>= 4;
	}
	fs::path temporary = target;
	temporary += "." + middle + temporary_suffix;
	return temporary;
}

// Whether `name` is a temporary name of `target_name`'s, this version's or an earlier one's.
bool is_temporary_name(const std::string &name, const std::string &target_name)
{
	const size_t suffix = sizeof temporary_suffix - 1;
	if (name.size() < target_name.size() + suffix || name.compare(0, target_name.size(), target_name) != 0 ||
	    name.compare(name.size() - suffix, suffix, temporary_suffix) != 0)
		return false;
	const std::string middle = name.substr(target_name.size(), name.size() - target_name.size() - suffix);
	if (middle.empty())
		return true;
	return middle.size() == temporary_digits + 1 && middle[0] == '.' &&
	       middle.find_first_not_of("0123456789abcdef", 1) == std::string::npos;
}

// What writes that never finished (a crash, a power cut) left beside `target`. A file the
// module made goes only once it is old, as a young one may be another process's write;
// anything else at such a name (a link, a FIFO) was never the module's and goes at once,
// removed by its name alone, never opened or followed. A folder stays.
void remove_old_leftovers(const fs::path &target)
{
	const std::string target_name = target.filename().u8string();
	std::error_code error;
	fs::directory_iterator entries(target.parent_path().empty() ? fs::path(".") : target.parent_path(), error);
	const auto now = fs::file_time_type::clock::now();
	for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
		const fs::path &leftover = entries->path();
		if (!is_temporary_name(leftover.filename().u8string(), target_name))
			continue;
		std::error_code ignored;
		const fs::file_status status = fs::symlink_status(leftover, ignored);
		if (fs::is_directory(status))
			continue;
		if (fs::is_regular_file(status)) {
			const fs::file_time_type written = fs::last_write_time(leftover, ignored);
			if (ignored || now - written < leftover_age)
				continue;
		}
		fs::remove(leftover, ignored);
	}
}

// Small enough that a stop is noticed within a few milliseconds even on a slow disk.
constexpr size_t write_piece = 1024 * 1024;

bool write_pieces(NewFile &out, std::string_view bytes, const StopRequested &stop)
{
	if (!stop)
		return out.write(bytes);
	do {
		if (stop())
			return false;
		const std::string_view piece = bytes.substr(0, write_piece);
		if (!out.write(piece))
			return false;
		bytes.remove_prefix(piece.size());
	} while (!bytes.empty());
	return true;
}

} // namespace

std::string module_config_path(const char *name)
{
	BPtr<char> path = obs_module_get_config_path(obs_current_module(), name);
	return path ? std::string(path.Get()) : std::string();
}

FileReader::FileReader(const std::string &path, uint64_t max_size)
{
	// Reached from OBS's C callbacks: nothing may leave as an exception.
	try {
		std::error_code error;
		const fs::path file = to_path(path);
		// A folder or a device in the file's place reads as no file at all.
		if (path.empty() || !fs::is_regular_file(file, error))
			return;
		const uintmax_t size = fs::file_size(file, error);
		if (error || size > max_size)
			return;
		in.open(file, std::ios::binary);
		file_size = size;
		opened = in.is_open();
	} catch (const std::exception &) {
		opened = false;
	}
}

bool FileReader::read_at(uint64_t offset, char *out, size_t count)
{
	if (!opened || offset > file_size || count > file_size - offset)
		return false;
	try {
		// istream::read reports a failing read (EIO) through its state rather than throwing.
		in.seekg(static_cast<std::streamoff>(offset));
		in.read(out, static_cast<std::streamsize>(count));
		return in && static_cast<size_t>(in.gcount()) == count;
	} catch (const std::exception &) {
		return false;
	}
}

bool FileReader::ends_at_size()
{
	try {
		in.seekg(static_cast<std::streamoff>(file_size));
		return in && in.peek() == std::ifstream::traits_type::eof() && !in.bad();
	} catch (const std::exception &) {
		return false;
	}
}

bool read_file(const std::string &path, std::string &out, uint64_t max_size)
{
	FileReader file(path, max_size);
	if (!file.is_open() || file.size() > std::string().max_size())
		return false;
	try {
		std::string content(static_cast<size_t>(file.size()), '\0');
		// A file that grew since it was measured is not read whole.
		if (!file.read_at(0, content.data(), content.size()) || !file.ends_at_size())
			return false;
		out = std::move(content);
		return true;
	} catch (const std::exception &) {
		return false;
	}
}

bool is_regular_file(const std::string &path, uint64_t max_size)
{
	const std::optional<uint64_t> size = regular_file_size(path);
	return size && *size <= max_size;
}

std::optional<uint64_t> regular_file_size(const std::string &path)
{
	std::error_code error;
	if (path.empty())
		return std::nullopt;
	const fs::path file = to_path(path);
	if (!fs::is_regular_file(file, error))
		return std::nullopt;
	const uintmax_t size = fs::file_size(file, error);
	if (error)
		return std::nullopt;
	return static_cast<uint64_t>(size);
}

bool file_exists(const std::string &path)
{
	std::error_code error;
	return !path.empty() && fs::exists(fs::symlink_status(to_path(path), error));
}

void create_parent_folder(const std::string &path)
{
	if (path.empty())
		return;
	const fs::path parent = to_path(path).parent_path();
	if (parent.empty())
		return;
	std::error_code ignored;
	fs::create_directories(parent, ignored);
}

bool write_file(const std::string &path, const std::string &bytes)
{
	return write_file(path, bytes, nullptr);
}

bool write_file(const std::string &path, const std::string &bytes, const StopRequested &stop)
{
	if (path.empty())
		return false;
	create_parent_folder(path);

	const fs::path target = to_path(path);
	remove_old_leftovers(target);
	// A name already taken (a chance in 2^64, or a name someone guessed) is passed over.
	fs::path temporary;
	std::optional<NewFile> out;
	for (int attempt = 0; attempt < 4 && !(out && out->is_open()); ++attempt) {
		temporary = temporary_sibling(target);
		out.emplace(temporary);
		if (!out->is_open() && !file_exists(temporary.u8string()))
			break;
	}
	if (!out->is_open())
		return false;
	// Flushed before the rename: a power cut must not leave the name on blocks that never
	// reached the disk (and data.head beside such an archive).
	const bool written = write_pieces(*out, bytes, stop) && out->flush();
	if (!out->close() || !written) {
		std::error_code ignored;
		fs::remove(temporary, ignored);
		return false;
	}

	// rename replaces the target in one step, so readers see either the old file or the new one.
	std::error_code error;
	fs::rename(temporary, target, error);
	if (error) {
		std::error_code ignored;
		fs::remove(temporary, ignored);
		return false;
	}
	flush_folder(target.parent_path());
	return true;
}

bool remove_file(const std::string &path)
{
	if (path.empty())
		return false;
	std::error_code error;
	const fs::path file = to_path(path);
	const fs::file_status status = fs::symlink_status(file, error);
	if (!fs::exists(status))
		return true;
	// Only a file goes: a folder in its place stays, and the file counts as not removed.
	if (fs::is_directory(status))
		return false;
	return fs::remove(file, error) && !error;
}
