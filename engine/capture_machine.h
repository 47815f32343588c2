// Arming, capture and the background cue. Each transition changes only the
// machine's own data, from the few values it is handed, and returns what
// happened and what the loop must do; the engine applies the action and logs
// the events (engine/capture.cpp).
//
// Main states:
//   Free       armed false, no loop playing (a retained take may survive for a regrab)
//   Capturing  armed true, no take retained: armFrame >= 0 captures the take already
//              heard at once, -1 waits for the current or next take to end
//   Looping    armed true, a take retained and a loop playing
//   Releasing  armed false, the loop playing while its gain fades to 0
#pragma once

#include <cstdint>

#include "engine/choices.h"
#include "engine/cue_state.h"
#include "engine/retained_take.h"

namespace morrowvane {

// One decision, with what the log records of that moment: the machine's arm
// and retained take, and the loop's length, as they stood when it was taken.
struct CaptureEvent {
    enum Kind : std::uint8_t {
        ReleaseRequested,
        ArmCancelled,
        CueLoaded,
        CuePendingRegrab,
        ArmedWithHistory,
        ArmedWaitingForAudio,
        CueMenu,
        CueWaiting,
        Resized,
        ResizeUnchanged,
        NewTake,
        CueRecording,
        Captured,
        CueReady,
        CueExpired,
        Released,
    };
    Kind kind;
    bool armed;
    std::int32_t retainedFrames;
    std::int32_t loopFrames;

    bool operator==(const CaptureEvent&) const = default;
    // The event's name in the log.
    const char* name() const;
};

// What the engine does to the loop player; frames is the loop's new length.
struct LoopAction {
    enum Kind : std::uint8_t {
        None,
        Start,   // the first `frames` of the retained take, from its start
        Resize,  // keeping the play position
        Stop,
    };
    Kind kind = None;
    std::int32_t frames = 0;

    bool operator==(const LoopAction&) const = default;
};

struct CaptureMachine;

// What one transition did: its events in order (no transition has more than
// two) and at most one action, which always comes with an event that already
// accounts for it.
struct CaptureOutcome {
    static constexpr int kCapacity = 4;
    CaptureEvent events[kCapacity];
    std::int32_t count = 0;
    LoopAction action;

    // An event with the machine as it stands now.
    void add(CaptureEvent::Kind kind, const CaptureMachine& machine, std::int32_t loopFrames);

    bool empty() const { return count == 0 && action.kind == LoopAction::None; }
    const CaptureEvent* begin() const { return events; }
    const CaptureEvent* end() const { return events + count; }
};

// The block's choices, as the controls read them.
struct Knobs {
    std::int32_t timeIndex;        // 0 = "Release"
    std::int32_t grabIndex;
    std::int32_t previousGrab;     // as the previous block logged it; -1 = none
    std::int32_t requestedFrames;  // of the grab division; 0 for "Full"
    std::int32_t cueDelayFrames;   // from the last cue division chosen to the cue's start
};

// Where the input stands at a frame, as the take detector sees it.
struct TakeSoFar {
    std::int64_t frame;       // the frame about to be written
    std::int64_t takeStart;   // -1 = none yet
    std::int64_t lastSignal;  // -1 = none yet
    bool loud;
};

struct TakeLimits {
    std::int32_t minGapFrames;   // a longer silence separates two takes
    std::int32_t endGapFrames;   // a longer silence ends a take for capture
    std::int32_t maxTakeFrames;  // the longest take, and the life of a cue
};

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
    std::int32_t loopGrabIndex = morrowvane::kGrabFull;  // grab index the loop length was last derived from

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

    // At a block start, with `frame` frames written and the loop `loopFrames`
    // long (0: silent): arm or release on "Time", the cue menu and the resize
    // of the loop on "Grab Division". `heard`: a take has sounded since the
    // last reset.
    CaptureOutcome controls(const Knobs& knobs, std::int64_t frame, bool heard, std::int32_t loopFrames);

    // An onset after silence at `frame`: a new take begins there.
    CaptureOutcome onset(std::int64_t frame, std::int32_t loopFrames);

    // While capturing, at every frame that may end the take; `requestedFrames`
    // and `grabIndex` are the block's grab division.
    CaptureOutcome capture(const TakeSoFar& now, const TakeLimits& limits, std::int32_t requestedFrames,
                           std::int32_t grabIndex);

    // With `frame` frames written: a recording complete, or a ready cue
    // expired before its oldest frames leave the history.
    CaptureOutcome advanceCue(std::int64_t frame, std::int32_t maxTakeFrames, std::int32_t loopFrames);

    // The loop has faded out after a release.
    CaptureOutcome endRelease();
};

}  // namespace morrowvane
