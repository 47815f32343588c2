// Arming, capture and the background cue, as state. The transitions, which
// log as they go, are the engine's (engine/arming.cpp, engine/capture.cpp).
//
// Main states:
//   Free       armed false, no loop playing (a retained take may survive for a regrab)
//   Capturing  armed true, no take retained: armFrame >= 0 captures the take already
//              heard at once, -1 waits for the current or next take to end
//   Looping    armed true, a take retained and a loop playing
//   Releasing  armed false, the loop playing while its gain fades to 0
#pragma once

#include <cstdint>
#include <limits>

#include "engine/cue_state.h"
#include "engine/retained_take.h"

struct CaptureMachine {
    bool armed = false;
    std::int64_t armFrame = 0;      // -1 = wait for the take to end before capturing
    RetainedTake take;
    CueState cueState = CueState::Idle;
    bool cueMenuOpen = false;       // grab knob turned to "Full" while a loop plays
    std::int64_t cueDeadline = 0;   // frame at which the chosen cue division applies; 0 = none
    std::int64_t cueStart = 0;      // onset frame of the cue recording
    std::int32_t cueFrames = 0;     // length the cue records
    std::int32_t regrabFrames = 0;  // loop length kept for a later re-arm

    void reset() { *this = CaptureMachine{}; }
    bool operator==(const CaptureMachine&) const = default;

    bool capturing() const { return armed && take.retainedFrames == 0; }

    // The frame count from which the cue changes state: a recording complete,
    // or a ready cue about to lose its oldest frames; never while the cue
    // neither records nor waits to expire.
    std::int64_t cueStepFrom(std::int32_t maxTakeFrames) const {
        if (cueState == CueState::Recording) return cueStart + cueFrames;
        if (cueState == CueState::Ready) return cueStart + maxTakeFrames + 1;
        return std::numeric_limits<std::int64_t>::max();
    }
};
