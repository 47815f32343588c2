// Musical time: the per-block timing derived from the host's tempo and
// position. A bar is always four quarter notes.
#pragma once

#include <cstdint>

#include "engine/choices.h"
#include "framework/process_context.h"

namespace morrowvane {

// Host tempo clamped to 30..300 bpm; 120 without a valid, finite tempo.
double blockTempo(const zrn::ProcessContext& context);

// Bar position in [0, 4) from the host while playing with a valid, finite
// position; otherwise `running` is kept.
double barPhase(const zrn::ProcessContext& context, double running);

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
