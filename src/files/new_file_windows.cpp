#include "files/new_file.hpp"

#include <windows.h>

#include <algorithm>

namespace {

HANDLE native(intptr_t handle)
{
	return reinterpret_cast<HANDLE>(handle);
}

} // namespace

NewFile::NewFile(const std::filesystem::path &path)
{
	// CREATE_NEW fails on anything already there; FILE_FLAG_OPEN_REPARSE_POINT keeps a
	// symbolic link or junction from being followed.
	const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
					FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
	handle = file == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(file);
}

NewFile::~NewFile()
{
	close();
}

bool NewFile::is_open() const
{
	return handle != -1;
}

bool NewFile::write(std::string_view bytes)
{
	if (!is_open())
		return false;
	while (!bytes.empty()) {
		// WriteFile takes its count as a DWORD, so 3 GiB go out in at least three pieces of at
		// most 1 GiB.
		const DWORD count = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
		DWORD written = 0;
		if (!WriteFile(native(handle), bytes.data(), count, &written, nullptr) || written == 0)
			return false;
		bytes.remove_prefix(written);
	}
	return true;
}

bool NewFile::flush()
{
	return is_open() && FlushFileBuffers(native(handle)) != 0;
}

bool NewFile::close()
{
	if (!is_open())
		return false;
	const bool closed = CloseHandle(native(handle)) != 0;
	// Reset even when closing failed, so that the destructor does not close the same handle again.
	handle = -1;
	return closed;
}

void flush_folder(const std::filesystem::path &)
{
	// NTFS journals its names in order: the rename after a flushed file needs nothing more.
}
