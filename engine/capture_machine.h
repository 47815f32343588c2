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

    // Whether the cue changes state with `frame` frames written: a recording
    // complete, or a ready cue about to lose its oldest frames.
    [[gnu::always_inline]] bool cueDue(std::int64_t frame, std::int32_t maxTakeFrames) const {
        // Recording and Ready come last.
        static_assert(CueState::Recording > CueState::Waiting && CueState::Ready > CueState::Recording);
        return cueState >= CueState::Recording &&
               ((cueState == CueState::Recording && frame - cueStart >= cueFrames) ||
                (cueState == CueState::Ready && frame - cueStart > maxTakeFrames));
    }
};
