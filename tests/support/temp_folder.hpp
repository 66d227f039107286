#pragma once

#include <filesystem>
#include <string>

// A fresh folder under the system's temporary folder, removed with its content.
class TempFolder {
public:
	explicit TempFolder(const std::string &prefix = "vexa-test");
	~TempFolder();
	TempFolder(const TempFolder &) = delete;
	TempFolder &operator=(const TempFolder &) = delete;

	const std::filesystem::path &path() const { return root; }
	// UTF-8 text of path() / relative.
	std::string file(const std::string &relative) const;

private:
	std::filesystem::path root;
};

std::string read_whole_file(const std::filesystem::path &path);
void write_whole_file(const std::filesystem::path &path, const std::string &bytes);
