/*
 * Generates repeatable test audio, frame by frame across the channels, from a seeded random
 * source. When the requested signal changes, a new pitch and DC sign are drawn; phase and frame
 * count then carry over from block to block. Successive fills thus continue one stream, and their
 * order and sizes decide what the random source yields next.
 */
#include "tools/validate/test_signal.h"

#include <cmath>
#include <limits>

namespace hosttool {

namespace {

constexpr float kSubnormal = 1.0e-40f;
constexpr float kSmallestSubnormal = 1.4e-45f;

// sin(2 pi x) for a phase x in cycles, from basic arithmetic alone: every build
// computes the same bits, where the C libraries' sin may differ in the last one.
double sine(double x) {
    x -= std::floor(x);
    // Folded onto a quarter cycle, then an odd polynomial (error below 4e-6).
    double sign = 1.0;
    if (x >= 0.5) {
        x -= 0.5;
        sign = -1.0;
    }
    // Mirrors the second quarter onto the first, so the polynomial sees at most pi/2. For x = 0.7
    // the half-cycle step leaves 0.2 with sign -1; for x = 0.3 this line gives 0.2 with sign +1.
    if (x > 0.25) x = 0.5 - x;
    const double t = 6.283185307179586 * x;
    const double t2 = t * t;
    return sign * t * (1.0 + t2 * (-1.0 / 6 + t2 * (1.0 / 120 + t2 * (-1.0 / 5040 + t2 * (1.0 / 362880)))));
}

}  // namespace

const char* signalName(Signal signal) {
    switch (signal) {
        case Signal::Silence: return "silence";
        case Signal::Noise: return "noise";
        case Signal::Tone: return "a tone";
        case Signal::Bursts: return "tone bursts";
        case Signal::Square: return "a full-scale square wave";
        case Signal::Dc: return "full-scale DC";
        case Signal::Denormal: return "denormals";
        case Signal::Nan: return "NaN";
        case Signal::Infinity: return "infinities";
        case Signal::Sprinkled: return "a tone sprinkled with NaN and infinities";
    }
    return "?";
}

bool isFinite(Signal signal) {
    return signal != Signal::Nan && signal != Signal::Infinity && signal != Signal::Sprinkled;
}

void SignalSource::fill(float* const* channels, int numChannels, int frames, Signal signal, double sampleRate) {
    if (signal != last_) {
        // A new stretch of signal gets a pitch and a level of its own.
        const double u = random_.unit();
        // The product of two draws favours low pitches: draws of 0.5 and 0.5 give 55 + 866.25 =
        // 921.25 Hz.
        frequency_ = 55.0 + 3465.0 * u * random_.unit();
        dcLevel_ = random_.chance(0.5) ? 1.0f : -1.0f;
        last_ = signal;
    }
    // A zero, negative or non-finite rate would spoil the phase step below, so it falls back to
    // 44100.
    const double rate = sampleRate > 0.0 && std::isfinite(sampleRate) ? sampleRate : 44100.0;
    const double step = frequency_ / rate;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int i = 0; i < frames; ++i) {
        // Multiplied out from the block's start, so rounding does not build up frame by frame.
        const double phase = phase_ + step * i;
        const double fraction = phase - std::floor(phase);
        const std::int64_t frame = frame_ + i;
        for (int c = 0; c < numChannels; ++c) {
            float v = 0.0f;
            switch (signal) {
                case Signal::Silence: break;
                case Signal::Noise: v = static_cast<float>(random_.unit() - 0.5); break;
                case Signal::Tone: v = static_cast<float>(0.5 * sine(fraction + 0.25 * c)); break;
                case Signal::Bursts: {
                    // 0.3 s of tone in every 0.7 s.
                    const double t = static_cast<double>(frame) / rate;
                    // Position within the 0.7 s period: t = 1.5 leaves 0.1 and sounds, t = 1.2
                    // leaves 0.5 and rests.
                    const bool on = t - 0.7 * std::floor(t / 0.7) < 0.3;
                    v = on ? static_cast<float>(0.5 * sine(fraction)) : 0.0f;
                    break;
                }
                case Signal::Square: v = fraction < 0.5 ? 1.0f : -1.0f; break;
                case Signal::Dc: v = dcLevel_; break;
                case Signal::Denormal:
                    // Even positions run through 0 to 6 times the smallest subnormal, so some of
                    // them are plain zero.
                    v = ((frame + c) & 1) ? -kSubnormal : kSmallestSubnormal * static_cast<float>(frame % 7);
                    break;
                case Signal::Nan: v = nan; break;
                case Signal::Infinity: v = ((frame + c) & 1) ? -inf : inf; break;
                case Signal::Sprinkled: {
                    v = static_cast<float>(0.5 * sine(fraction));
                    // The offset of 37 staggers the channels: the first NaN falls on frame 0 in
                    // channel 0 and on frame 60 in channel 1.
                    const std::int64_t k = (frame + 37 * c) % 97;
                    if (k == 0) v = nan;
                    if (k == 50) v = (frame & 1) ? inf : -inf;
                    break;
                }
            }
            // A null channel is skipped only here, after its noise draw, so it does not shift the
            // random sequence of the others.
            if (channels[c] != nullptr) channels[c][i] = v;
        }
    }
    phase_ += step * frames;
    phase_ -= std::floor(phase_);
    frame_ += frames;
}

}  // namespace hosttool
