// What this process holds, to tell a plug-in that leaks from one that merely
// keeps caches: heap bytes in use, open file descriptors, running threads.
#pragma once

#include <cstdint>

namespace hosttool {

struct ProcessResources {
    std::int64_t heapBytes = 0;  // allocated and not yet freed, mapped blocks included
    int fileDescriptors = 0;
    int threads = 0;

    static ProcessResources now();
};

}  // namespace hosttool
