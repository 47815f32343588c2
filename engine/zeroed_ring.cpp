#include "engine/zeroed_ring.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace morrowvane {

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14 and later; older C library headers lack the name
#endif

namespace {

std::size_t pageBytes() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

std::size_t wholePages(std::size_t bytes) {
    const std::size_t page = pageBytes();
    return (bytes + page - 1) / page * page;
}

// Bytes of the mapping that holds `frames`, a whole number of pages; 0 when
// that does not fit in the address space.
std::size_t mappedBytes(std::size_t frames) {
    if (frames > (std::numeric_limits<std::size_t>::max() - pageBytes()) / sizeof(StereoFrame)) return 0;
    return wholePages(frames * sizeof(StereoFrame));
}

bool allResident(const void* start, std::size_t bytes) {
    unsigned char pages[16];
    if (bytes > sizeof pages * pageBytes()) return false;
    if (mincore(const_cast<void*>(start), bytes, pages) != 0) return false;
    const std::size_t n = wholePages(bytes) / pageBytes();
    return std::all_of(pages, pages + n, [](unsigned char p) { return (p & 1) != 0; });
}

// Whether the process locks its new mappings (a host's mlockall with
// MCL_FUTURE): the kernel then makes a writable mapping resident at once.
bool newMappingsLocked() {
    const std::size_t page = pageBytes();
    void* probe = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (probe == MAP_FAILED) return false;
    const bool locked = allResident(probe, page);
    munmap(probe, page);
    return locked;
}

// Address space with no page resident, even in a process that locks its new
// mappings: the kernel populates nothing of an inaccessible mapping, and once
// unlocked, opening it populates nothing either.
void* mapUnpopulated(std::size_t bytes) {
    void* memory = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    if (munlock(memory, bytes) != 0 || mprotect(memory, bytes, PROT_READ | PROT_WRITE) != 0) {
        munmap(memory, bytes);
        return nullptr;
    }
    return memory;
}

// Whether madvise(MADV_POPULATE_WRITE) makes pages resident: older kernels
// refuse the advice, and an emulator may take it and do nothing.
bool populateAdviceWorks() {
    static const bool works = [] {
        const std::size_t page = pageBytes();
        void* probe = mapUnpopulated(page);
        if (probe == nullptr) return false;
        const bool resident = madvise(probe, page, MADV_POPULATE_WRITE) == 0 && allResident(probe, page);
        munmap(probe, page);
        return resident;
    }();
    return works;
}

// Without MADV_POPULATE_WRITE: locking a writable private range faults each of
// its pages in for writing, and unlocking leaves them resident. Small steps
// stay within the smallest default lock limit; a step already resident is left
// alone, so that what a host has locked stays locked.
bool populateByLocking(char* start, std::size_t bytes) {
    const std::size_t step = std::max<std::size_t>(pageBytes(), 64 * 1024);
    for (std::size_t done = 0; done < bytes; done += step) {
        char* const part = start + done;
        const std::size_t n = std::min(step, bytes - done);
        if (allResident(part, n)) continue;
        if (mlock(part, n) != 0) return false;
        munlock(part, n);
    }
    return true;
}

bool makeResident(char* start, std::size_t bytes, bool locking) {
    // Where the host locks its memory, what it will hear is locked too.
    if (locking && mlock(start, bytes) == 0) return true;
    if (populateAdviceWorks()) return madvise(start, bytes, MADV_POPULATE_WRITE) == 0;
    return populateByLocking(start, bytes);
}

}  // namespace

bool ZeroedRing::resize(std::size_t newCount) noexcept {
    if (newCount == count) return true;
    if (newCount == 0) {
        release();
        return true;
    }
    const std::size_t newBytes = mappedBytes(newCount);
    if (newBytes == 0) return false;
    void* memory = nullptr;
    if (frames == nullptr) {
        locking = newMappingsLocked();
        memory = mapUnpopulated(newBytes);
        if (memory == nullptr) return false;
    } else {
        // Past the last frame the mapping stays zero, so that growing again
        // finds zero there too: a shrink clears what it cuts off in the page
        // it keeps; the pages it drops come back zero-filled.
        if (newCount < count) {
            const std::size_t keptEnd = std::min(count * sizeof(StereoFrame), newBytes);
            std::memset(reinterpret_cast<char*>(frames) + newCount * sizeof(StereoFrame), 0,
                        keptEnd - newCount * sizeof(StereoFrame));
        }
        // A locked part splits the mapping, and mremap takes one mapping whole;
        // what is heard again is locked again as it is populated.
        const std::size_t oldBytes = mappedBytes(count);
        if (locking) munlock(frames, oldBytes);
        memory = mremap(frames, oldBytes, newBytes, MREMAP_MAYMOVE);
        if (memory == MAP_FAILED) return false;
    }
    frames = static_cast<StereoFrame*>(memory);
    count = newCount;
    return true;
}

void ZeroedRing::release() noexcept {
    if (frames != nullptr) munmap(frames, mappedBytes(count));
    frames = nullptr;
    count = 0;
}

bool ZeroedRing::populate(std::size_t from, std::size_t to) noexcept {
    to = std::min(to, count);
    if (frames == nullptr || from >= to) return true;
    const std::size_t page = pageBytes();
    const std::size_t begin = from * sizeof(StereoFrame) / page * page;
    const std::size_t end = wholePages(to * sizeof(StereoFrame));
    return makeResident(reinterpret_cast<char*>(frames) + begin, end - begin, locking);
}

}  // namespace morrowvane
