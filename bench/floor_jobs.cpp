#include "bench/floor_jobs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/bench_signal.h"
#include "engine/grain_engine.h"
#include "engine/stereo_frame.h"

using namespace morrowvane;

namespace bench {

namespace {

// Two voices half a grain apart; a finished voice restarts at once, so every
// frame renders exactly two, as the engine does in its steady state.
struct FloorVoice {
    // Fractional read position in frames, kept from 0 up to the wrap length given to renderVoice.
    double position;
    double increment;
    std::int32_t age;
    std::int32_t length;
    // Window table steps per frame, 512 / length, so the window spans the whole grain.
    float windowStep;
};

struct FloorMix {
    float left, right;
};

// Window, interpolation and advance of one voice; `at` maps a read offset to a frame.
template <typename At>
inline void renderVoice(FloorVoice& v, const float* window, std::int32_t wrap, const At& at, float& sumLeft,
                        float& sumRight, float& weight) {
    const float p = v.windowStep * static_cast<float>(v.age);
    const std::int32_t k = std::min(static_cast<std::int32_t>(p), 511);
    const float w = window[k] + (window[k + 1] - window[k]) * (p - static_cast<float>(k));
    const std::int32_t j = static_cast<std::int32_t>(v.position);
    const std::int32_t n = j + 1 == wrap ? 0 : j + 1;
    const morrowvane::StereoFrame a = at(j);
    const morrowvane::StereoFrame b = at(n);
    const float f = static_cast<float>(v.position - static_cast<double>(j));
    sumLeft += (a.left + (b.left - a.left) * f) * w;
    sumRight += (a.right + (b.right - a.right) * f) * w;
    weight += w;
    v.position += v.increment;
    if (v.position >= wrap) v.position -= wrap;
    v.age += 1;
}

inline FloorMix normalised(float sumLeft, float sumRight, float weight, float fallbackLeft, float fallbackRight) {
    const float scale = 1.0f / std::max(weight, 0.25f);
    const float fill = 1.0f - std::min(1.0f, 4.0f * weight);
    return {sumLeft * scale + fill * fallbackLeft, sumRight * scale + fill * fallbackRight};
}

class FloorJob final : public Job {
public:
    FloorJob(FloorShape shape, double sampleRate, std::int32_t blockFrames)
        : shape(shape),
          blockFrames(blockFrames),
          signal(sampleRate, 16.0),
          outLeft(static_cast<std::size_t>(blockFrames)),
          outRight(static_cast<std::size_t>(blockFrames)),
          history(static_cast<std::size_t>(std::ceil(128.0 * sampleRate) + 2.0)),
          preserve(history.size()) {
        morrowvane::fillGrainWindow(window);
        ringFrames = static_cast<std::int32_t>(history.size());
        decay = static_cast<float>(std::exp(-1.0 / (sampleRate * 0.008)));
        smoothing = static_cast<float>(1.0 - decay);
        floorCoefficient = static_cast<float>(1.0 - std::exp(-1.0 / (sampleRate * 0.08)));
        minGapFrames = static_cast<std::int32_t>(0.18 * sampleRate);
        if (shape == FloorShape::History) wetMix = 0.0f;
        const std::int32_t half = static_cast<std::int32_t>(std::round(sampleRate * 0.030));
        const double pitch = std::exp2(7.0 / 12.0);
        liveDelay = half + (pitch - 1.0) * 2 * half + 2.0;
        loopFrames = static_cast<std::int32_t>(2.0 * sampleRate);
        for (int i = 0; i < 2; ++i) {
            live[i] = FloorVoice{0.0, pitch, i * half, 2 * half, 512.0f / static_cast<float>(2 * half)};
            take[i] = FloorVoice{0.0, pitch, i * half, 2 * half, 512.0f / static_cast<float>(2 * half)};
        }
        beatsPerFrame = 2.0 / sampleRate;
        gateRate = beatsPerFrame / 0.25;
        gateRamp = std::min(sampleRate * 0.003 * gateRate, 0.15);
        lfoDepth = sampleRate * 0.35 * 0.0012;
        loopRate = beatsPerFrame / 8.0;
        // A take about one history length old: its frames come from both rings.
        frame = 2 * static_cast<std::int64_t>(ringFrames);
        retainedStart = frame - ringFrames - loopFrames / 2;
        const auto blocks = static_cast<std::int64_t>(std::ceil(1.5 * sampleRate / blockFrames));
        for (std::int64_t b = 0; b < blocks; ++b) processBlock();
    }

    void processBlock() override {
        // The choice is made once per block; inside run() the unused stages are discarded at
        // compile time and cost no per-frame branch.
        switch (shape) {
        case FloorShape::History: run<false, false, false>(); break;
        case FloorShape::Live: run<true, false, false>(); break;
        case FloorShape::Loop: run<false, true, false>(); break;
        case FloorShape::Everything: run<true, true, true>(); break;
        }
    }
    const float* outputLeft() const override { return outLeft.data(); }
    const float* outputRight() const override { return outRight.data(); }

private:
    static bool finite(float x) {
        std::uint32_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        return (bits & 0x7F800000u) != 0x7F800000u;
    }

    template <bool Live, bool Loop, bool Effects>
    void run() {
        const float* const* in = signal.next(blockFrames);
        const morrowvane::StereoFrame* const ring = history.data();
        const std::int64_t firstSlot = retainedStart % ringFrames;
        for (std::int32_t i = 0; i < blockFrames; ++i) {
            const float dryLeft = in[0][i];
            const float dryRight = in[1][i];
            const float left = finite(dryLeft) ? dryLeft : 0.0f;
            const float right = finite(dryRight) ? dryRight : 0.0f;
            // Take detection: envelope follower, quiet floor, threshold, onset gap.
            const float m = std::max(std::fabs(left), std::fabs(right));
            inputPeak = std::max(inputPeak, m);
            envelope = std::max(m, envelope * decay);
            if (envelope < 0.0003f) noiseFloor += (envelope - noiseFloor) * floorCoefficient;
            const float threshold = std::max(3.0f * noiseFloor, 0.00025f);
            const bool gapOpen = frame - lastSignal > minGapFrames;
            const bool loud = envelope > (gapOpen ? 1.5f * threshold : threshold);
            // The history write, saving a retained take's frame about to be overwritten.
            if constexpr (Loop) {
                const std::int64_t old = frame - ringFrames;
                if (old >= retainedStart && old < retainedStart + loopFrames)
                    preserve[static_cast<std::size_t>(writeIndex)] = history[static_cast<std::size_t>(writeIndex)];
            }
            history[static_cast<std::size_t>(writeIndex)] = {left, right};
            if (loud) lastSignal = frame;
            frame += 1;

            float wetLeft = left;
            float wetRight = right;
            double lfo = 0.0;
            if constexpr (Effects) lfo = lfoDepth * (1.0 - std::fabs(beatPhase - 2.0));
            if constexpr (Live) {
                float sl = 0.0f, sr = 0.0f, s = 0.0f;
                const auto at = [ring](std::int32_t j) { return ring[j]; };
                for (FloorVoice& v : live) {
                    if (v.age == v.length) {
                        double p = lfo + (writeIndex - liveDelay);
                        v.position = p - std::floor(p / ringFrames) * ringFrames;
                        v.age = 0;
                    }
                    renderVoice(v, window, ringFrames, at, sl, sr, s);
                }
                const FloorMix mix = normalised(sl, sr, s, left, right);
                wetLeft = mix.left;
                wetRight = mix.right;
            }
            if constexpr (Loop) {
                float sl = 0.0f, sr = 0.0f, s = 0.0f;
                const std::int64_t age = frame - retainedStart;
                const auto at = [&](std::int32_t j) {
                    std::int64_t slot = firstSlot + j;
                    if (slot >= ringFrames) slot -= ringFrames;
                    return (age - j > ringFrames ? preserve.data() : ring)[slot];
                };
                for (FloorVoice& v : take) {
                    if (v.age == v.length) {
                        double p = lfo + loopFrames * loopPhase;
                        v.position = p - std::floor(p / loopFrames) * loopFrames;
                        v.age = 0;
                    }
                    renderVoice(v, window, loopFrames, at, sl, sr, s);
                }
                const FloorMix mix = normalised(sl, sr, s, wetLeft, wetRight);
                loopGain += (1.0f - loopGain) * smoothing;
                wetLeft += loopGain * (mix.left - wetLeft);
                wetRight += loopGain * (mix.right - wetRight);
                loopPhase += loopRate;
                if (loopPhase >= 1.0) loopPhase -= 1.0;
            }
            float gate = 1.0f;
            if constexpr (Effects) {
                gate = static_cast<float>(std::clamp(std::min(gatePhase, 0.55 - gatePhase) / gateRamp, 0.0, 1.0));
                gatePhase += gateRate;
                if (gatePhase >= 1.0) gatePhase -= 1.0;
            }
            // The crossfade to the dry input, held at its target.
            outLeft[static_cast<std::size_t>(i)] = wetMix * (gate * wetLeft) + (1.0f - wetMix) * dryLeft;
            outRight[static_cast<std::size_t>(i)] = wetMix * (gate * wetRight) + (1.0f - wetMix) * dryRight;
            if (++writeIndex == ringFrames) writeIndex = 0;
            beatPhase += beatsPerFrame;
            if (beatPhase >= 4.0) beatPhase -= 4.0;
        }
    }

    FloorShape shape;
    std::int32_t blockFrames;
    BenchSignal signal;
    std::vector<float> outLeft, outRight;
    std::vector<morrowvane::StereoFrame> history, preserve;
    float window[morrowvane::kGrainWindowSize];
    std::int32_t ringFrames = 0;
    std::int32_t writeIndex = 0;
    std::int64_t frame = 0;
    std::int64_t retainedStart = 0;
    std::int32_t loopFrames = 0;
    std::int64_t lastSignal = -1;
    std::int32_t minGapFrames = 0;
    float envelope = 0.0f, noiseFloor = 0.0f, inputPeak = 0.0f, decay = 0.0f, floorCoefficient = 0.0f,
          smoothing = 0.0f, loopGain = 0.0f, wetMix = 1.0f;
    double liveDelay = 0.0, beatsPerFrame = 0.0, beatPhase = 0.0, gateRate = 0.0, gatePhase = 0.0,
           gateRamp = 0.1, lfoDepth = 0.0, loopRate = 0.0, loopPhase = 0.0;
    FloorVoice live[2] = {}, take[2] = {};
};

}  // namespace

std::unique_ptr<Job> makeFloorJob(FloorShape shape, double sampleRate, std::int32_t blockFrames) {
    return std::make_unique<FloorJob>(shape, sampleRate, blockFrames);
}

}  // namespace bench
