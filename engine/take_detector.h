// Take detection: a peak-hold envelope of the input magnitude against a
// threshold that follows the quiet noise floor, stricter after a gap.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace morrowvane {

struct TakeDetector {
    static constexpr float kQuietLimit = 0.0003f;  // the noise floor follows only below this
    static constexpr float kThresholdFloor = 0.00025f;
    static constexpr float kFloorFactor = 3.0f;
    static constexpr float kOnsetFactor = 1.5f;  // after silence a take must rise this far above

    float envelopeDecay = 0.0f;
    float floorCoefficient = 0.0f;
    float envelope = 0.0f;          // peak-hold follower of the input magnitude
    float noiseFloor = 0.0f;        // slow follower of the quiet envelope
    std::int64_t lastSignal = -1;   // last frame above the threshold; -1 = none yet
    std::int64_t takeStart = -1;    // onset of the current take; -1 = none yet

    void prepare(double sampleRate) {
        envelopeDecay = static_cast<float>(std::exp(-1.0 / (sampleRate * 0.008)));
        floorCoefficient = static_cast<float>(1.0 - std::exp(-1.0 / (sampleRate * 0.08)));
    }
    void reset() {
        envelope = 0.0f;
        noiseFloor = 0.0f;
        lastSignal = -1;
        takeStart = -1;
    }
    bool operator==(const TakeDetector&) const = default;

    struct Heard {
        bool loud;   // above the threshold in effect
        bool onset;  // loud after a gap: a new take begins
    };

    // Whether the input frame about to be written as `frame` follows a gap: a
    // loud one there begins a take.
    bool gapOpen(std::int64_t frame, std::int32_t minGapFrames) const {
        return takeStart < 0 || frame - lastSignal > minGapFrames;
    }

    // One input frame, heard before it is written; `gapOpen` as above.
    [[gnu::always_inline]] Heard hear(float magnitude, bool gapOpen) {
        envelope = std::max(magnitude, envelope * envelopeDecay);
        if (envelope < kQuietLimit) noiseFloor += (envelope - noiseFloor) * floorCoefficient;
        const float threshold = std::max(kFloorFactor * noiseFloor, kThresholdFloor);
        const float thresholdInEffect = gapOpen ? kOnsetFactor * threshold : threshold;
        const bool loud = envelope > thresholdInEffect;
        return {loud, gapOpen && loud};
    }

    static float magnitude(float left, float right) { return std::max(std::fabs(left), std::fabs(right)); }
};

}  // namespace morrowvane
