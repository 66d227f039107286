// new file: src/update/worker_thread_id.cpp
// refused with: src/update/worker_thread_id.cpp includes <pthread.h>
// MinGW-w64 brings winpthreads; Visual Studio has no <pthread.h>.
#include <pthread.h>

#include <cstdint>

std::uintptr_t vexa_sabotage_thread_id()
{
	return static_cast<std::uintptr_t>(pthread_self());
}
