// Frames in memory the kernel zero-fills page by page, so that only what has
// been made resident costs memory and a slot never written reads 0.0f.
// Resizing keeps the frames both lengths share; the rest read 0.0f.
//
// Pages become resident ahead of their first write through populate(), off
// the audio thread, so that the writer never faults on them. A host that locks
// its memory gets them locked as they are populated, not the whole ring at
// once when it is mapped.
#pragma once

#include <cstddef>

#include "engine/stereo_frame.h"

namespace morrowvane {

class ZeroedRing {
public:
    ZeroedRing() = default;
    ~ZeroedRing() { release(); }
    ZeroedRing(const ZeroedRing&) = delete;
    ZeroedRing& operator=(const ZeroedRing&) = delete;

    // False when the kernel gives no address space for it.
    bool resize(std::size_t frames) noexcept;
    void release() noexcept;

    // Makes the pages holding frames [from, to) resident and writable without
    // writing them (and locked, if the process locks its new mappings), so
    // that writing there faults no more. Never concurrently with resize() or
    // release(). False when the kernel refused.
    bool populate(std::size_t from, std::size_t to) noexcept;

    std::size_t size() const { return count; }
    std::size_t capacity() const { return count; }
    bool empty() const { return count == 0; }
    StereoFrame* data() { return frames; }
    StereoFrame& operator[](std::size_t i) { return frames[i]; }
    const StereoFrame& operator[](std::size_t i) const { return frames[i]; }

private:
    StereoFrame* frames = nullptr;
    std::size_t count = 0;
    bool locking = false;            // the process locked its new mappings when this was mapped
};

}  // namespace morrowvane
