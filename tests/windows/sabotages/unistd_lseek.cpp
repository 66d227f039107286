// append to: src/files/module_files.cpp
// refused with: src/files/module_files.cpp includes <unistd.h>
// MinGW-w64 has <unistd.h> and ::lseek; Visual Studio has no such header.
#include <unistd.h>

long vexa_sabotage_file_offset(int file)
{
	return static_cast<long>(::lseek(file, 0, SEEK_CUR));
}
