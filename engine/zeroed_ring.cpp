#include "engine/zeroed_ring.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Bytes of the mapping that holds `frames`, a whole number of pages; 0 when
// that does not fit in the address space.
std::size_t mappedBytes(std::size_t frames) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    if (frames > (std::numeric_limits<std::size_t>::max() - page) / sizeof(StereoFrame)) return 0;
    return (frames * sizeof(StereoFrame) + page - 1) / page * page;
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
        memory = mmap(nullptr, newBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    } else {
        // Past the last frame the mapping stays zero, so that growing again
        // finds zero there too: a shrink clears what it cuts off in the page
        // it keeps; the pages it drops come back zero-filled.
        if (newCount < count) {
            const std::size_t keptEnd = std::min(count * sizeof(StereoFrame), newBytes);
            std::memset(reinterpret_cast<char*>(frames) + newCount * sizeof(StereoFrame), 0,
                        keptEnd - newCount * sizeof(StereoFrame));
        }
        memory = mremap(frames, mappedBytes(count), newBytes, MREMAP_MAYMOVE);
    }
    if (memory == MAP_FAILED) return false;
    frames = static_cast<StereoFrame*>(memory);
    count = newCount;
    return true;
}

void ZeroedRing::release() noexcept {
    if (frames != nullptr) munmap(frames, mappedBytes(count));
    frames = nullptr;
    count = 0;
}
