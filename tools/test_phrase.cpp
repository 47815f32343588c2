#include "tools/test_phrase.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace hosttool {

namespace {

constexpr double kPi = 3.14159265358979323846;

// sin(2 pi turns): reduced to a quarter wave, then a Taylor series that is
// exact to well below float resolution there.
double sineOfTurns(double turns) {
    double t = turns - std::floor(turns);  // 0..1
    double x;
    if (t < 0.25) x = t;
    else if (t < 0.75) x = 0.5 - t;
    else x = t - 1.0;
    x *= 2.0 * kPi;  // -pi/2..pi/2
    const double x2 = x * x;
    double term = x;
    double sum = x;
    for (int k = 1; k <= 8; ++k) {
        term *= -x2 / ((2.0 * k) * (2.0 * k + 1.0));
        sum += term;
    }
    return sum;
}

// Deterministic white noise in -1..1.
class Noise {
public:
    float next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<float>(static_cast<double>(state_) / 2147483648.0 - 1.0);
    }

private:
    std::uint32_t state_ = 0x2545f491u;
};

// Per-frame multiplier that shrinks a value by e over `seconds` (close enough
// to an exponential decay, and exactly the same everywhere).
double decayPerFrame(double seconds, double sampleRate) { return 1.0 - 1.0 / (seconds * sampleRate); }

// Keeps the loudest moments (a kick under a note) below full scale.
constexpr double kMasterGain = 0.8;

struct Mix {
    std::vector<float>& left;
    std::vector<float>& right;
    void add(std::int64_t frame, double value, double toLeft, double toRight) {
        if (frame < 0 || frame >= static_cast<std::int64_t>(left.size())) return;
        value *= kMasterGain;
        left[static_cast<std::size_t>(frame)] += static_cast<float>(value * toLeft);
        right[static_cast<std::size_t>(frame)] += static_cast<float>(value * toRight);
    }
};

// Every hit ends in a short linear fade, so the silent bars are exactly 0.
double fadeOut(std::int64_t i, std::int64_t length, std::int64_t fade) {
    const std::int64_t left = length - i;
    return left >= fade ? 1.0 : static_cast<double>(left) / static_cast<double>(fade);
}

void kick(Mix& mix, std::int64_t start, double rate) {
    const std::int64_t length = static_cast<std::int64_t>(0.35 * rate);
    const std::int64_t fade = static_cast<std::int64_t>(0.01 * rate) + 1;
    double phase = 0.0, sweep = 1.0, amp = 1.0;
    const double sweepDecay = decayPerFrame(0.03, rate), ampDecay = decayPerFrame(0.12, rate);
    for (std::int64_t i = 0; i < length; ++i) {
        phase += (48.0 + 90.0 * sweep) / rate;
        mix.add(start + i, 0.7 * amp * fadeOut(i, length, fade) * sineOfTurns(phase), 1.0, 1.0);
        sweep *= sweepDecay;
        amp *= ampDecay;
    }
}

void snare(Mix& mix, Noise& noise, std::int64_t start, double rate) {
    const std::int64_t length = static_cast<std::int64_t>(0.25 * rate);
    const std::int64_t fade = static_cast<std::int64_t>(0.01 * rate) + 1;
    double amp = 1.0;
    const double decay = decayPerFrame(0.06, rate);
    for (std::int64_t i = 0; i < length; ++i) {
        const double body = 0.4 * sineOfTurns(185.0 * static_cast<double>(i) / rate);
        mix.add(start + i, 0.35 * amp * fadeOut(i, length, fade) * (noise.next() + body), 0.9, 1.0);
        amp *= decay;
    }
}

void hat(Mix& mix, Noise& noise, std::int64_t start, double rate) {
    const std::int64_t length = static_cast<std::int64_t>(0.06 * rate);
    const std::int64_t fade = static_cast<std::int64_t>(0.005 * rate) + 1;
    double amp = 1.0, previous = 0.0;
    const double decay = decayPerFrame(0.015, rate);
    for (std::int64_t i = 0; i < length; ++i) {
        const double n = noise.next();
        mix.add(start + i, 0.18 * amp * fadeOut(i, length, fade) * (n - previous), 0.6, 1.0);
        previous = n;
        amp *= decay;
    }
}

void tone(Mix& mix, std::int64_t start, double hz, double seconds, double rate) {
    const std::int64_t length = static_cast<std::int64_t>(seconds * rate);
    const std::int64_t attack = static_cast<std::int64_t>(0.004 * rate) + 1;
    const std::int64_t fade = static_cast<std::int64_t>(0.02 * rate) + 1;
    double amp = 1.0;
    const double decay = decayPerFrame(0.3, rate);
    for (std::int64_t i = 0; i < length; ++i) {
        const double turns = hz * static_cast<double>(i) / rate;
        const double rise = i < attack ? static_cast<double>(i) / static_cast<double>(attack) : 1.0;
        const double wave = sineOfTurns(turns) + 0.3 * sineOfTurns(2.0 * turns) + 0.1 * sineOfTurns(3.0 * turns);
        mix.add(start + i, 0.22 * amp * rise * fadeOut(i, length, fade) * wave, 1.0, 0.75);
        amp *= decay;
    }
}

}  // namespace

Audio makeTestPhrase(double sampleRate, double tempo) {
    const double framesPerBeat = 60.0 * sampleRate / tempo;
    const std::int64_t frames = static_cast<std::int64_t>(std::llround(kPhraseBars * 4 * framesPerBeat));
    Audio audio;
    audio.sampleRate = sampleRate;
    audio.channels.assign(2, std::vector<float>(static_cast<std::size_t>(frames), 0.0f));
    Mix mix{audio.channels[0], audio.channels[1]};
    Noise noise;
    const auto at = [&](double beat) { return static_cast<std::int64_t>(std::llround(beat * framesPerBeat)); };
    // A minor pentatonic, one note a beat; the second phrase an octave up.
    const double melody[] = {220.0, 261.625565, 293.664768, 329.627557, 391.995436, 329.627557, 293.664768, 261.625565,
                             220.0, 329.627557, 293.664768, 391.995436};
    // A note rings for at most three quarters of a beat: at ordinary tempos
    // nothing reaches into a silent bar.
    const double noteSeconds = std::min(0.6, 0.75 * 60.0 / tempo);
    for (int bar = 0; bar < kPhraseBars; ++bar) {
        if (bar % 4 == 3) continue;  // the silent bars
        const double octave = bar < 4 ? 1.0 : 2.0;
        for (int beat = 0; beat < 4; ++beat) {
            const double b = bar * 4.0 + beat;
            if (beat % 2 == 0) kick(mix, at(b), sampleRate);
            else snare(mix, noise, at(b), sampleRate);
            hat(mix, noise, at(b), sampleRate);
            hat(mix, noise, at(b + 0.5), sampleRate);
            const double hz = melody[(bar % 4 * 4 + beat) % 12] * octave;
            tone(mix, at(b), hz, noteSeconds, sampleRate);
        }
    }
    return audio;
}

}  // namespace hosttool
