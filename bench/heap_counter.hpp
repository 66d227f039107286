#pragma once

// Bytes the C allocator has handed out, counted by the allocator functions themselves,
// for every library of the process (Qt's buffers come from malloc, not operator new).

#include <cstddef>

namespace heap_counter {

size_t current_bytes();
// The highest current_bytes() since the last reset_peak().
size_t peak_bytes();
void reset_peak();

} // namespace heap_counter
