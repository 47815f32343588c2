// The input every benchmark job plays: the same stereo music-like signal for
// Morrowvane and the peers, precomputed so that making it costs nothing in the
// measured callbacks.
#pragma once

#include <cstdint>
#include <vector>

namespace bench {

class BenchSignal {
public:
    // About `seconds` of signal at `sampleRate`, rounded up to whole
    // 512-frame blocks so that every block size divides it.
    BenchSignal(double sampleRate, double seconds);

    // The next `frames` input frames of each channel; wraps at the end, so
    // `frames` must divide the length (every power of two up to 512 does).
    const float* const* next(std::int32_t frames);

    std::int64_t frames() const { return static_cast<std::int64_t>(left.size()); }

    std::vector<float> left, right;

private:
    std::int64_t position = 0;
    const float* channels[2] = {};
};

}  // namespace bench
