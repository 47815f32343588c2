// Replaces the global operator new and mmap of a test executable so that a
// chosen allocation fails, and counts live allocations to find leaks on failure
// paths.
#pragma once

#include <cstddef>

namespace failing_allocator {

// The allocation numbered `index` from now on (0 = the next one) throws
// std::bad_alloc; a negative index disarms.
void failAt(long index);
void disarm();
bool fired();
// Allocations made through operator new and not yet released (mappings are
// not counted here).
long liveAllocations();

}  // namespace failing_allocator
