// The built-in input: eight bars of drums and a plucked tone at the given
// tempo, with a silent fourth and eighth bar so that a looper sees takes.
// Written with plain arithmetic only (no library sine or exponential), so
// every build makes the same bits.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/core/audio.h"

namespace hosttool {

constexpr int kPhraseBars = 8;

struct PhraseHit;

// The phrase made a block at a time: what it holds does not grow with the
// tempo, the rate or the length.
class TestPhrase {
public:
    TestPhrase(double sampleRate, double tempo);
    ~TestPhrase();
    std::int64_t frames() const { return frames_; }
    double sampleRate() const { return rate_; }
    // The next `frames` frames (fewer at the end); returns how many.
    int read(float* left, float* right, int frames);

private:
    double rate_;
    std::int64_t frames_ = 0;
    std::int64_t position_ = 0;
    std::vector<PhraseHit> hits_;
};

// Stereo; 4/4 bars at `tempo` beats per minute, whole.
Audio makeTestPhrase(double sampleRate, double tempo);

}  // namespace hosttool
