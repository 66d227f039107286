#include "files/module_files.hpp"

#include <obs-module.h>
#include <util/util.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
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

} // namespace

std::string module_config_path(const char *name)
{
	BPtr<char> path = obs_module_get_config_path(obs_current_module(), name);
	return path ? std::string(path.Get()) : std::string();
}

bool read_file(const std::string &path, std::string &out)
{
	if (path.empty())
		return false;
	std::ifstream in(to_path(path), std::ios::binary);
	if (!in)
		return false;
	std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	if (in.bad())
		return false;
	out = std::move(content);
	return true;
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
