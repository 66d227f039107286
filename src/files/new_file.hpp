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
	// Forces what was written to the disk, so that a rename after it never puts a name on
	// blocks a power cut would lose; false when the system reports a failure.
	bool flush();
	// Closes the file; false when it was not open or the close reports a failure.
	bool close();

private:
	// The platform's file handle, or -1.
	intptr_t handle = -1;
};

// Forces the folder's entries (a rename into it) to the disk where the system needs that
// asked of the folder itself; does nothing where the file system keeps its names in order.
void flush_folder(const std::filesystem::path &folder);
