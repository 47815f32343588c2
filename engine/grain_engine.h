// The granular resampler behind time-stretching and pitch-shifting: short
// Hann-windowed grains read a stored stereo signal at their own speed, and
// their sum is normalised by the total window weight so the level does not
// pulse. Where the grains are nearly silent a caller's fallback frame fills in.
#pragma once

#include <cstdint>
#include <type_traits>

#include "engine/stereo_frame.h"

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

// The signal the grains read. Live grains read `history` directly, a position
// being a ring slot. Take grains read the retained take, a position being an
// offset into its loop: offset j is frame number retainedStart + j, found in
// `history` until the history has overwritten it and in `preserve` after.
struct GrainSource {
    const StereoFrame* history = nullptr;
    const StereoFrame* preserve = nullptr;  // same length; read by take grains only
    std::int32_t ringFrames = 0;            // length of both rings, > 0
    std::int64_t frame = 0;                 // frames written to the history so far
    std::int64_t retainedStart = 0;         // frame number of the take's first frame
    std::int32_t loopFrames = 0;            // wrap length of take grains, 2 .. ringFrames
    const float* window = nullptr;          // kGrainWindowSize entries
};

// The Hann window the grains are shaped with.
void fillGrainWindow(float (&window)[kGrainWindowSize]) noexcept;

// Advances `table` by one output frame and returns that frame. A grain due in
// this call starts at `startPosition` (any value; wrapped into [0, wrap
// length)) with `grainLength` frames (>= 1) and speed `increment` (positive, at
// most the wrap length), and is already heard in this call. The wrap length is
// source.loopFrames when `fromTake`, else source.ringFrames.
StereoFrame renderGrains(GrainVoiceTable& table, const GrainSource& source, bool fromTake,
                         std::int32_t grainLength, double increment, double startPosition,
                         float fallbackLeft, float fallbackRight) noexcept;
