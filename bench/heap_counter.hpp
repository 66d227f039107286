#pragma once

// Bytes the C allocator has handed out, counted by the allocator functions themselves,
// for every library of the process (Qt's buffers come from malloc, not operator new).

#include <cstddef>
#include <new>
#include <string>

namespace heap_counter {

size_t current_bytes();
// The highest current_bytes() since the last reset_peak().
size_t peak_bytes();
void reset_peak();

// Memory that the measured code does not own, such as a browser stand-in's copies of
// what the module gives it: taken from the same allocator, but outside the count above,
// and counted here instead.
void *allocate_apart(size_t size);
void free_apart(void *memory);
size_t apart_bytes();

template<typename T> struct ApartAllocator {
	using value_type = T;
	ApartAllocator() = default;
	template<typename U> ApartAllocator(const ApartAllocator<U> &) {}
	T *allocate(size_t count)
	{
		if (void *memory = allocate_apart(count * sizeof(T)))
			return static_cast<T *>(memory);
		throw std::bad_alloc();
	}
	void deallocate(T *memory, size_t) { free_apart(memory); }
	template<typename U> bool operator==(const ApartAllocator<U> &) const { return true; }
	template<typename U> bool operator!=(const ApartAllocator<U> &) const { return false; }
};

using ApartString = std::basic_string<char, std::char_traits<char>, ApartAllocator<char>>;

} // namespace heap_counter
