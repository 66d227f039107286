// glibc lets a program replace malloc and its relatives; these count and hand on to
// glibc's own allocator, so every library in the process is counted.

#include "heap_counter.hpp"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <malloc.h>

extern "C" {
// glibc's own entry points. The replacements below must call these, as calling malloc or free
// would lead back into themselves.
void *__libc_malloc(size_t size);
void __libc_free(void *memory);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *memory, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void *__libc_valloc(size_t size);
void *__libc_pvalloc(size_t size);
}

namespace {

// Constant-initialized, so allocations made before any static constructor runs are counted
// correctly.
std::atomic<size_t> current{0};
std::atomic<size_t> peak{0};
std::atomic<size_t> apart{0};

void *counted(void *memory)
{
	if (!memory)
		return memory;
	// fetch_add returns the total before the addition, so the block's size is added once more.
	// Usable size is counted, not the size asked for, because free can read the same figure back
	// from the block.
	const size_t now =
		current.fetch_add(malloc_usable_size(memory), std::memory_order_relaxed) + malloc_usable_size(memory);
	size_t highest = peak.load(std::memory_order_relaxed);
	// A failed exchange reloads `highest`. With now at 500 and another thread raising the peak
	// from 300 to 600, the loop sees 600 and stops.
	while (now > highest && !peak.compare_exchange_weak(highest, now, std::memory_order_relaxed)) {
	}
	return memory;
}

void uncount(void *memory)
{
	if (memory)
		current.fetch_sub(malloc_usable_size(memory), std::memory_order_relaxed);
}

} // namespace

namespace heap_counter {

size_t current_bytes()
{
	return current.load();
}

size_t peak_bytes()
{
	return peak.load();
}

void reset_peak()
{
	// Restarts from what is in use, not from zero, so the peak never leaves out blocks that are
	// already held.
	peak.store(current.load());
}

void *allocate_apart(size_t size)
{
	// Goes past the counted malloc. Such a block must return through free_apart: plain free would
	// subtract bytes that `current` never included.
	void *memory = __libc_malloc(size);
	if (memory)
		apart.fetch_add(malloc_usable_size(memory), std::memory_order_relaxed);
	return memory;
}

void free_apart(void *memory)
{
	if (!memory)
		return;
	apart.fetch_sub(malloc_usable_size(memory), std::memory_order_relaxed);
	__libc_free(memory);
}

size_t apart_bytes()
{
	return apart.load();
}

} // namespace heap_counter

extern "C" {

void *malloc(size_t size)
{
	return counted(__libc_malloc(size));
}

void free(void *memory)
{
	// Must come before the release, as the size is read from the block itself.
	uncount(memory);
	__libc_free(memory);
}

void *calloc(size_t count, size_t size)
{
	return counted(__libc_calloc(count, size));
}

void *realloc(void *memory, size_t size)
{
	// Read now, because the old block may be gone after the call.
	const size_t before = memory ? malloc_usable_size(memory) : 0;
	void *moved = __libc_realloc(memory, size);
	if (!moved && size != 0)
		return moved; // the old block is still there, and still counted
	// The old size goes off before the new one is added, so growing a block from 100 to 200 bytes
	// lifts the total by 100.
	current.fetch_sub(before, std::memory_order_relaxed);
	return counted(moved);
}

void *memalign(size_t alignment, size_t size)
{
	return counted(__libc_memalign(alignment, size));
}

void *aligned_alloc(size_t alignment, size_t size)
{
	return counted(__libc_memalign(alignment, size));
}

int posix_memalign(void **result, size_t alignment, size_t size)
{
	// The alignment must be a power of two and a multiple of the pointer size: with 8-byte
	// pointers 24 passes the first test, but 24 & 23 is 16, so it is refused. Errors are returned,
	// and `*result` is left untouched.
	if (alignment % sizeof(void *) != 0 || (alignment & (alignment - 1)) != 0)
		return EINVAL;
	void *memory = counted(__libc_memalign(alignment, size));
	if (!memory && size != 0)
		return ENOMEM;
	*result = memory;
	return 0;
}

void *valloc(size_t size)
{
	return counted(__libc_valloc(size));
}

void *pvalloc(size_t size)
{
	return counted(__libc_pvalloc(size));
}
}
