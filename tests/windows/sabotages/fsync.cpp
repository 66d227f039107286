// append to: src/files/module_files.cpp
// refused with: '::fsync' has not been declared
// Windows flushes a file with FlushFileBuffers; its C runtime has no fsync.
#include <cstdio>

int vexa_sabotage_flush(int file)
{
	return ::fsync(file);
}
