#include "tools/validate/process_resources.h"

#include <dirent.h>
#include <malloc.h>

namespace hosttool {

namespace {

// Entries of a /proc folder, without "." and "..", or -1 when it cannot be read.
int entriesOf(const char* folder) {
    DIR* dir = ::opendir(folder);
    if (dir == nullptr) return -1;
    int count = 0;
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    ::closedir(dir);
    return count;
}

}  // namespace

ProcessResources ProcessResources::now() {
    ProcessResources r;
#if __GLIBC_PREREQ(2, 33)
    const struct mallinfo2 info = ::mallinfo2();
#else
    // Older C libraries count in int, which wraps past 2 GiB; a check's heap
    // stays far below that.
    const struct mallinfo info = ::mallinfo();
#endif
    r.heapBytes = static_cast<std::int64_t>(info.uordblks) + static_cast<std::int64_t>(info.hblkhd);
    // The folder's own descriptor, open while it is read, is not counted.
    r.fileDescriptors = entriesOf("/proc/self/fd") - 1;
    r.threads = entriesOf("/proc/self/task");
    return r;
}

}  // namespace hosttool
