#include "files/new_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

NewFile::NewFile(const std::filesystem::path &path)
{
	// O_EXCL also refuses a symbolic link, even one that points nowhere; O_NONBLOCK is
	// there should anything but a new regular file ever be opened.
	handle = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
}

NewFile::~NewFile()
{
	close();
}

bool NewFile::is_open() const
{
	return handle >= 0;
}

bool NewFile::write(std::string_view bytes)
{
	if (!is_open())
		return false;
	while (!bytes.empty()) {
		const ssize_t written = ::write(static_cast<int>(handle), bytes.data(), bytes.size());
		if (written < 0 && errno == EINTR)
			continue;
		if (written <= 0)
			return false;
		bytes.remove_prefix(static_cast<size_t>(written));
	}
	return true;
}

bool NewFile::flush()
{
	if (!is_open())
		return false;
	int flushed;
	do {
#ifdef __linux__
		// The size and the blocks, not the times: all a reader after a power cut needs.
		flushed = ::fdatasync(static_cast<int>(handle));
#else
		flushed = ::fsync(static_cast<int>(handle));
#endif
	} while (flushed != 0 && errno == EINTR);
	return flushed == 0;
}

bool NewFile::close()
{
	if (!is_open())
		return false;
	const int closed = ::close(static_cast<int>(handle));
	handle = -1;
	return closed == 0;
}

void flush_folder(const std::filesystem::path &folder)
{
	// A rename is durable only once its folder is: best effort, as some file systems refuse
	// to flush a folder and the file itself is already on the disk.
	const int descriptor = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (descriptor < 0)
		return;
	while (::fsync(descriptor) != 0 && errno == EINTR) {
	}
	::close(descriptor);
}
