// append to: src/update/zip_archive.cpp
// refused with: src/update/zip_archive.cpp includes <sys/mman.h>
// Neither MinGW-w64 nor Visual Studio has memory mapping the POSIX way.
#include <sys/mman.h>
