// The engine's deadlines: the steps that fall due at a frame count rather than
// on a frame's input. The frame loop finds the next one from this list
// (FrameChecks::of) and runs what is due from it (Morrowvane::runDue), so a
// new deadline is one line here.
#pragma once

#include <cstdint>
#include <limits>

#include "engine/morrowvane.h"

namespace morrowvane {

// The frame count from which the cue changes state: a recording complete, or
// a ready cue about to lose its oldest frames; never while the cue neither
// records nor waits to expire.
inline std::int64_t cueStepFrom(const CaptureMachine& cm, std::int32_t maxTakeFrames) {
    if (cm.cueState == CueState::Recording) return cm.cueStart + cm.cueFrames;
    if (cm.cueState == CueState::Ready) return cm.cueStart + maxTakeFrames + 1;
    return std::numeric_limits<std::int64_t>::max();
}

// In the order a frame reaches them: where in the frame each runs, the frame
// count from which it is due, and its step.
template <typename Each>
[[gnu::always_inline]] inline void Morrowvane::forEachDeadline(const FrameState& s, std::int32_t maxTakeFrames,
                                                               Each&& each) {
    each(FramePoint::HistoryWrite, cueStepFrom(s.capture, maxTakeFrames), &Morrowvane::advanceCue);
    each(FramePoint::FrameEnd, s.status.nextStatusFrame, &Morrowvane::reportStatus);
}

}  // namespace morrowvane
