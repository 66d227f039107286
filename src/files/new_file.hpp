#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

// A file created at a name where nothing is: never through a symbolic link, never by
// opening a FIFO or a device (which could block for ever), never into a file someone else
// already holds open. Whatever has the name must be removed first; the creation fails
// while anything is still there. One platform file each implements it.
class NewFile {
public:
	explicit NewFile(const std::filesystem::path &path);
	~NewFile();
	NewFile(const NewFile &) = delete;
	NewFile &operator=(const NewFile &) = delete;

	bool is_open() const;
	// Writes all of `bytes`; false when any of it could not be written.
	bool write(std::string_view bytes);
	// Closes the file; false when it was not open or the close reports a failure.
	bool close();

private:
	// The platform's file handle, or -1.
	intptr_t handle = -1;
};
