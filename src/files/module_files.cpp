#include "files/module_files.hpp"
#include "files/new_file.hpp"

#include <obs-module.h>
#include <util/util.hpp>

#include <filesystem>
#include <fstream>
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

// Beside the target, so that the rename stays on one file system. Each file has one
// writer (the update worker the cache, the interface thread the settings), so one name
// per target is enough.
fs::path temporary_sibling(const fs::path &target)
{
	fs::path temporary = target;
	temporary += ".tmp";
	return temporary;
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
	const fs::path temporary = temporary_sibling(target);
	// A leftover of an earlier run, or a link or FIFO someone put there, goes first: the
	// temporary file is always a new one of the module's own.
	if (!remove_file(temporary.u8string()))
		return false;
	{
		NewFile out(temporary);
		const bool written = write_pieces(out, bytes, stop);
		if (!out.close() || !written) {
			std::error_code ignored;
			fs::remove(temporary, ignored);
			return false;
		}
	}

	// rename replaces the target in one step, so readers see either the old file or the new one.
	std::error_code error;
	fs::rename(temporary, target, error);
	if (error) {
		std::error_code ignored;
		fs::remove(temporary, ignored);
		return false;
	}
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
