/*
 * Synthesises a repeatable stereo signal once and then hands it out in blocks as pointers into the
 * stored samples. The constructor does all the arithmetic; next() only moves a read position and
 * wraps it.
 */
#include "bench/bench_signal.h"

#include <cmath>

namespace bench {

namespace {

// Hashes frame and channel instead of keeping generator state, so a given frame has the same noise
// in every run. The low 24 bits scale to -1 up to just under 1.
double noiseAt(std::int64_t frame, int channel) {
    std::uint64_t x = static_cast<std::uint64_t>(frame) * 0x9E3779B97F4A7C15ull + static_cast<std::uint64_t>(channel);
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 32;
    return static_cast<double>(x & 0xFFFFFF) / 8388608.0 - 1.0;
}

}  // namespace

BenchSignal::BenchSignal(double sampleRate, double seconds) {
    const std::int64_t wanted = static_cast<std::int64_t>(std::ceil(seconds * sampleRate));
    // Integer division rounds up: 705600 wanted frames become 1379 blocks, or 706048.
    const std::int64_t n = (wanted + 511) / 512 * 512;
    left.resize(static_cast<std::size_t>(n));
    right.resize(static_cast<std::size_t>(n));
    // A drum hit on every beat at 120 bpm over a chord that never rests, so
    // the input is one long take: what a loop is grabbed from.
    const double chord[3] = {110.0, 164.8, 220.0};
    for (std::int64_t f = 0; f < n; ++f) {
        const double t = static_cast<double>(f) / sampleRate;
        const double inBeat = t * 2.0 - std::floor(t * 2.0);
        double tone = 0.0;
        for (double hz : chord) tone += std::sin(2.0 * M_PI * hz * t);
        tone *= 0.12 * (0.75 + 0.25 * std::sin(2.0 * M_PI * 0.25 * t));
        const double decay = std::exp(-inBeat * 18.0) * 0.5;
        left[static_cast<std::size_t>(f)] = static_cast<float>(tone + noiseAt(f, 0) * decay);
        right[static_cast<std::size_t>(f)] = static_cast<float>(0.9 * tone + noiseAt(f, 1) * decay);
    }
}

const float* const* BenchSignal::next(std::int32_t frames) {
    // Wraps before reading, so a block never runs past the end.
    if (position + frames > this->frames()) position = 0;
    channels[0] = left.data() + position;
    channels[1] = right.data() + position;
    position += frames;
    return channels;
}

}  // namespace bench
