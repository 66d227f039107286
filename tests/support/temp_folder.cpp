/*
 * Gives tests a uniquely named temporary folder that is deleted with its object, and reads and
 * writes whole files as raw bytes.
 */
#include "temp_folder.hpp"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

TempFolder::TempFolder(const std::string &prefix)
{
	std::random_device random;
	for (int attempt = 0; attempt < 100; ++attempt) {
		fs::path candidate = fs::temp_directory_path() / (prefix + "-" + std::to_string(random()));
		std::error_code error;
		// Returns false without an error when the folder already exists, so a folder made by
		// someone else is not adopted; the loop tries another random number.
		if (fs::create_directory(candidate, error)) {
			root = candidate;
			return;
		}
	}
	throw std::runtime_error("cannot create a temporary folder");
}

TempFolder::~TempFolder()
{
	std::error_code ignored;
	// A test may have taken rights away from the folder, and deleting its contents needs them
	// back. Errors are ignored because a destructor must not throw.
	fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
	fs::remove_all(root, ignored);
}

std::string TempFolder::file(const std::string &relative) const
{
	return (root / fs::u8path(relative)).u8string();
}

std::string read_whole_file(const fs::path &path)
{
	std::ifstream in(path, std::ios::binary);
	if (!in)
		throw std::runtime_error("cannot read " + path.string());
	return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_whole_file(const fs::path &path, const std::string &bytes)
{
	fs::create_directories(path.parent_path());
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
	if (!out)
		throw std::runtime_error("cannot write " + path.string());
}
