// The engine's deadlines: the steps that fall due at a frame count rather than
// on a frame's input. The frame loop finds the next one from this list
// (FrameChecks::of) and runs what is due from it (Morrowvane::runDue), so a
// new deadline is one line here.
#pragma once

#include <cstdint>

#include "engine/morrowvane.h"

// In the order a frame reaches them: where in the frame each runs, the frame
// count from which it is due, and its step.
template <typename Each>
[[gnu::always_inline]] inline void Morrowvane::forEachDeadline(const FrameState& s, std::int32_t maxTakeFrames,
                                                               Each&& each) {
    each(FramePoint::HistoryWrite, s.capture.cueStepFrom(maxTakeFrames), &Morrowvane::advanceCue);
    each(FramePoint::FrameEnd, s.status.nextStatusFrame, &Morrowvane::reportStatus);
}
