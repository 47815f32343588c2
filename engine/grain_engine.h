// The granular resampler behind time-stretching and pitch-shifting: short
// Hann-windowed grains read a stored stereo signal at their own speed, and
// their sum is normalised by the total window weight so the level does not
// pulse. Where the grains are nearly silent a caller's fallback frame fills in.
#pragma once

#include <cstdint>
#include <type_traits>

#include "engine/stereo_frame.h"

namespace morrowvane {

inline constexpr std::int32_t kGrainVoiceCount = 32;
// 512 intervals plus the end point, so interpolation at 511 can read 512.
inline constexpr std::int32_t kGrainWindowSize = 513;

// One running grain.
struct GrainVoice {
    double position = 0.0;   // read position in frames, in [0, wrap length)
    double increment = 0.0;  // frames read per output frame; 1 keeps the pitch
    std::int32_t age = 0;    // output frames already rendered
    std::int32_t length = 0; // output frames in all
    float windowStep = 0.0f; // window-table units per output frame
};

// Voices 0 .. activeCount-1 are running, in no meaningful order. All zero is
// the empty table with a grain due at the next call.
struct GrainVoiceTable {
    GrainVoice voices[kGrainVoiceCount] = {};
    std::int32_t activeCount = 0;
    std::int32_t spawnCountdown = 0;  // a grain starts when this is 0 or below

    void zero() noexcept { *this = GrainVoiceTable{}; }
};
static_assert(std::is_trivially_copyable_v<GrainVoiceTable>);

// The grains a block starts: their length (2 x grainHalf output frames), speed
// and LFO swing of the read offset, in frames.
struct GrainSettings {
    std::int32_t grainHalf = 1;
    std::int32_t grainLength = 2;
    double pitchRatio = 1.0;
    double lfoDepth = 0.0;
};

// The Hann window the grains are shaped with.
void fillGrainWindow(float (&window)[kGrainWindowSize]) noexcept;

}  // namespace morrowvane
