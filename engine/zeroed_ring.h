// Frames in memory the kernel zero-fills page by page on first touch, so that
// only what has been written becomes resident and a slot never written reads
// 0.0f. Resizing keeps the frames both lengths share; the rest read 0.0f.
#pragma once

#include <cstddef>

#include "engine/stereo_frame.h"

class ZeroedRing {
public:
    ZeroedRing() = default;
    ~ZeroedRing() { release(); }
    ZeroedRing(const ZeroedRing&) = delete;
    ZeroedRing& operator=(const ZeroedRing&) = delete;

    // False when the kernel gives no memory for it.
    bool resize(std::size_t frames) noexcept;
    void release() noexcept;

    std::size_t size() const { return count; }
    std::size_t capacity() const { return count; }
    bool empty() const { return count == 0; }
    StereoFrame* data() { return frames; }
    StereoFrame& operator[](std::size_t i) { return frames[i]; }
    const StereoFrame& operator[](std::size_t i) const { return frames[i]; }

private:
    StereoFrame* frames = nullptr;
    std::size_t count = 0;
};
