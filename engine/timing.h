// Musical time: the division tables and the per-block timing derived from the
// host's tempo and position. A bar is always four quarter notes.
#pragma once

#include <cstdint>

#include "host/process_context.h"

namespace morrowvane {

// Quarter notes per label, index = the choice parameter's label index.
inline constexpr double kGrabDivisionBeats[12] = {0.0625, 0.125, 0.25, 0.5, 1, 2, 4, 8, 16, 32, 64, 0};
inline constexpr double kTimeDivisionBeats[13] = {0, 0.25, 0.5, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512};
inline constexpr double kGateDivisionBeats[5] = {0, 1, 0.5, 0.25, 0.125};

// lroundf of a choice's plain value, clamped into the table (negative gives 0).
std::int32_t choiceIndex(float plain, std::int32_t lastIndex);

// Host tempo clamped to 30..300 bpm; 120 without a valid, finite tempo.
double blockTempo(const ProcessContext& context);

// Bar position in [0, 4) from the host while playing with a valid, finite
// position; otherwise `running` is kept.
double barPhase(const ProcessContext& context, double running);

// Frames of a grab division; 0 for "Full", at least 2, at most the history.
std::int32_t grabFrames(std::int32_t grabIndex, double beatsPerFrame, std::int32_t ringFrames);

// Position in the gate cycle, [0, 1), re-derived from the bar position.
double gatePhaseAt(double beatPhase, double gateBeats);

// Read offset of new grains in frames: a triangle over the bar, -depth at
// beat 0, +depth at beat 2, back to -depth at beat 4.
inline double lfoOffsetAt(double depthFrames, double beatPhase) {
    return depthFrames * (1.0 - (beatPhase > 2.0 ? beatPhase - 2.0 : 2.0 - beatPhase));
}

}  // namespace morrowvane
