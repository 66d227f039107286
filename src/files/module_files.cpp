#include "files/module_files.hpp"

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

// Beside the target, so that the rename stays on one file system. Writes happen on the
// user-interface thread only, one at a time, so one name per target is enough.
fs::path temporary_sibling(const fs::path &target)
{
	fs::path temporary = target;
	temporary += ".tmp";
	return temporary;
}

// One read into a string of the file's size. Only regular files: a folder or a device
// in the file's place reads as no file at all.
bool read_whole_file(const fs::path &file, std::string &out, uint64_t max_size)
{
	std::error_code error;
	if (!fs::is_regular_file(file, error))
		return false;
	const uintmax_t size = fs::file_size(file, error);
	if (error || size > max_size || size > std::string().max_size())
		return false;

	std::ifstream in(file, std::ios::binary);
	if (!in)
		return false;
	std::string content(static_cast<size_t>(size), '\0');
	// istream::read reports a failing read (EIO) through its state rather than throwing.
	in.read(content.data(), static_cast<std::streamsize>(content.size()));
	if (static_cast<uintmax_t>(in.gcount()) != size)
		return false;
	// A file that grew since it was measured is not read whole.
	if (in.peek() != std::ifstream::traits_type::eof() || in.bad())
		return false;
	out = std::move(content);
	return true;
}

} // namespace

std::string module_config_path(const char *name)
{
	BPtr<char> path = obs_module_get_config_path(obs_current_module(), name);
	return path ? std::string(path.Get()) : std::string();
}

bool read_file(const std::string &path, std::string &out, uint64_t max_size)
{
	if (path.empty())
		return false;
	// Reached from OBS's C callbacks: nothing may leave as an exception.
	try {
		return read_whole_file(to_path(path), out, max_size);
	} catch (const std::exception &) {
		return false;
	}
}

bool is_regular_file(const std::string &path)
{
	std::error_code error;
	return !path.empty() && fs::is_regular_file(to_path(path), error);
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
	if (path.empty())
		return false;
	create_parent_folder(path);

	const fs::path target = to_path(path);
	const fs::path temporary = temporary_sibling(target);
	{
		std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
		if (!out)
			return false;
		out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
		out.close();
		if (!out) {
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
