// POSIX streams and folders; the development host runs on Linux only.

#include "standard_error_file.hpp"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

StandardErrorToFile::StandardErrorToFile(const std::string &file)
{
	const int target = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
	if (target < 0)
		return;
	std::fflush(stderr);
	saved_stream = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
	if (saved_stream >= 0 && dup2(target, STDERR_FILENO) < 0) {
		close(saved_stream);
		saved_stream = -1;
	}
	close(target);
}

StandardErrorToFile::~StandardErrorToFile()
{
	if (saved_stream < 0)
		return;
	std::fflush(stderr);
	dup2(saved_stream, STDERR_FILENO);
	close(saved_stream);
}

void use_runtime_folder_if_missing(const std::string &folder)
{
	const char *present = std::getenv("XDG_RUNTIME_DIR");
	if (present && *present)
		return;
	mkdir(folder.c_str(), 0700);
	// Qt accepts the folder only when no one else may enter it.
	chmod(folder.c_str(), 0700);
	setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}
