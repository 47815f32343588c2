// What the battery feeds a plug-in: plain program material and the inputs
// that break careless code (full-scale squares, DC, denormals, NaN and
// infinities). A source keeps its phase across blocks, so that block
// boundaries are not heard as clicks.
#pragma once

#include <cstdint>

#include "tools/validate/random.h"

namespace hosttool {

enum class Signal {
    Silence,
    Noise,      // white, at half scale
    Tone,       // a sine at half scale
    Bursts,     // tone bursts with rests between them, as a player's takes
    Square,     // full scale
    Dc,         // full scale, either sign
    Denormal,   // subnormal values of both signs
    Nan,        // every sample
    Infinity,   // both signs
    Sprinkled,  // a tone with a NaN or an infinity now and then
};

const char* signalName(Signal signal);
bool isFinite(Signal signal);

class SignalSource {
public:
    explicit SignalSource(std::uint64_t seed) : random_(seed) {}

    // Fills `channels` channels of `frames` frames; `sampleRate` sets the pitch
    // of tones and squares.
    void fill(float* const* channels, int numChannels, int frames, Signal signal, double sampleRate);

private:
    Random random_;
    double phase_ = 0.0;  // in cycles
    double frequency_ = 440.0;
    std::int64_t frame_ = 0;
    float dcLevel_ = 1.0f;
    Signal last_ = Signal::Silence;
};

}  // namespace hosttool
