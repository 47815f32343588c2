#include "tools/core/test_phrase.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>

#include "tools/core/host_error.h"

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

// Every hit ends in a short linear fade, so the silent bars are exactly 0.
double fadeOut(std::int64_t i, std::int64_t length, std::int64_t fade) {
    const std::int64_t left = length - i;
    return left >= fade ? 1.0 : static_cast<double>(left) / static_cast<double>(fade);
}

}  // namespace

// One hit and what it carries from one frame to the next, so that the phrase
// is made a block at a time in the order it was always summed in.
struct PhraseHit {
    enum class Kind { Kick, Snare, Hat, Tone } kind = Kind::Kick;
    std::int64_t start = 0, length = 0, fade = 0, attack = 0;
    double hz = 0.0;
    double decay = 0.0, sweepDecay = 0.0;
    double toLeft = 1.0, toRight = 1.0;
    // Running state.
    std::int64_t i = 0;
    double phase = 0.0, sweep = 1.0, amp = 1.0, previous = 0.0;
    Noise noise;

    double next(double rate) {
        double value = 0.0;
        switch (kind) {
            case Kind::Kick:
                phase += (48.0 + 90.0 * sweep) / rate;
                value = 0.7 * amp * fadeOut(i, length, fade) * sineOfTurns(phase);
                sweep *= sweepDecay;
                break;
            case Kind::Snare: {
                const double body = 0.4 * sineOfTurns(185.0 * static_cast<double>(i) / rate);
                value = 0.35 * amp * fadeOut(i, length, fade) * (noise.next() + body);
                break;
            }
            case Kind::Hat: {
                const double n = noise.next();
                value = 0.18 * amp * fadeOut(i, length, fade) * (n - previous);
                previous = n;
                break;
            }
            case Kind::Tone: {
                const double turns = hz * static_cast<double>(i) / rate;
                const double rise = i < attack ? static_cast<double>(i) / static_cast<double>(attack) : 1.0;
                const double wave = sineOfTurns(turns) + 0.3 * sineOfTurns(2.0 * turns) + 0.1 * sineOfTurns(3.0 * turns);
                value = 0.22 * amp * rise * fadeOut(i, length, fade) * wave;
                break;
            }
        }
        amp *= decay;
        ++i;
        return value;
    }
};

TestPhrase::TestPhrase(double sampleRate, double tempo) : rate_(sampleRate) {
    const double framesPerBeat = 60.0 * sampleRate / tempo;
    // Past 2^53 frames (centuries) a frame count is no longer a whole double,
    // and far past it no longer a 64-bit integer.
    const double length = kPhraseBars * 4 * framesPerBeat;
    if (!(length < 9007199254740992.0)) {
        std::ostringstream text;
        text << "a tempo of " << tempo << " beats per minute makes the built-in phrase too long to render";
        fail(ExitCode::Usage, text.str());
    }
    frames_ = static_cast<std::int64_t>(std::llround(length));
    const auto at = [&](double beat) { return static_cast<std::int64_t>(std::llround(beat * framesPerBeat)); };
    const double rate = sampleRate;
    // The noise runs on from one hit to the next, as one generator would.
    Noise noise;
    const auto add = [&](PhraseHit hit, bool noisy) {
        if (noisy) {
            hit.noise = noise;
            for (std::int64_t k = 0; k < hit.length; ++k) noise.next();
        }
        hits_.push_back(hit);
    };
    const auto kick = [&](std::int64_t start) {
        PhraseHit h;
        h.kind = PhraseHit::Kind::Kick;
        h.start = start;
        h.length = static_cast<std::int64_t>(0.35 * rate);
        h.fade = static_cast<std::int64_t>(0.01 * rate) + 1;
        h.sweepDecay = decayPerFrame(0.03, rate);
        h.decay = decayPerFrame(0.12, rate);
        add(h, false);
    };
    const auto snare = [&](std::int64_t start) {
        PhraseHit h;
        h.kind = PhraseHit::Kind::Snare;
        h.start = start;
        h.length = static_cast<std::int64_t>(0.25 * rate);
        h.fade = static_cast<std::int64_t>(0.01 * rate) + 1;
        h.decay = decayPerFrame(0.06, rate);
        h.toLeft = 0.9;
        add(h, true);
    };
    const auto hat = [&](std::int64_t start) {
        PhraseHit h;
        h.kind = PhraseHit::Kind::Hat;
        h.start = start;
        h.length = static_cast<std::int64_t>(0.06 * rate);
        h.fade = static_cast<std::int64_t>(0.005 * rate) + 1;
        h.decay = decayPerFrame(0.015, rate);
        h.toLeft = 0.6;
        add(h, true);
    };
    const auto tone = [&](std::int64_t start, double hz, double seconds) {
        PhraseHit h;
        h.kind = PhraseHit::Kind::Tone;
        h.start = start;
        h.hz = hz;
        h.length = static_cast<std::int64_t>(seconds * rate);
        h.attack = static_cast<std::int64_t>(0.004 * rate) + 1;
        h.fade = static_cast<std::int64_t>(0.02 * rate) + 1;
        h.decay = decayPerFrame(0.3, rate);
        h.toRight = 0.75;
        add(h, false);
    };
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
            if (beat % 2 == 0) kick(at(b));
            else snare(at(b));
            hat(at(b));
            hat(at(b + 0.5));
            const double hz = melody[(bar % 4 * 4 + beat) % 12] * octave;
            tone(at(b), hz, noteSeconds);
        }
    }
}

TestPhrase::~TestPhrase() = default;

int TestPhrase::read(float* left, float* right, int frames) {
    const int n = static_cast<int>(std::clamp<std::int64_t>(frames_ - position_, 0, frames));
    std::fill(left, left + n, 0.0f);
    std::fill(right, right + n, 0.0f);
    const std::int64_t end = position_ + n;
    // Each frame sums the hits in the order they were made.
    for (PhraseHit& hit : hits_) {
        if (hit.start >= end || hit.start + hit.length <= position_) continue;
        for (std::int64_t f = hit.start + hit.i; f < std::min(end, hit.start + hit.length); ++f) {
            const double value = hit.next(rate_) * kMasterGain;
            left[f - position_] += static_cast<float>(value * hit.toLeft);
            right[f - position_] += static_cast<float>(value * hit.toRight);
        }
    }
    position_ = end;
    return n;
}

Audio makeTestPhrase(double sampleRate, double tempo) {
    TestPhrase phrase(sampleRate, tempo);
    Audio audio;
    audio.sampleRate = sampleRate;
    audio.channels.assign(2, std::vector<float>(static_cast<std::size_t>(phrase.frames()), 0.0f));
    phrase.read(audio.channels[0].data(), audio.channels[1].data(), static_cast<int>(phrase.frames()));
    return audio;
}

}  // namespace hosttool
