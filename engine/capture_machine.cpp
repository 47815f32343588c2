#include "engine/capture_machine.h"

#include <algorithm>
#include <iterator>

namespace morrowvane {

namespace {

// In the order of CaptureEvent::Kind.
constexpr const char* kEventNames[] = {
    "release_requested", "arm_cancelled", "cue_loaded", "cue_pending_regrab", "armed_with_history",
    "armed_waiting_for_audio", "cue_menu", "cue_waiting", "resized", "resize_unchanged", "new_take",
    "cue_recording", "captured", "cue_ready", "cue_expired", "released",
};
static_assert(std::size(kEventNames) == CaptureEvent::Released + 1);

// The loop a take of `retainedFrames` gives for a grab division of
// `requestedFrames` (0: the whole take).
std::int32_t loopOf(std::int32_t retainedFrames, std::int32_t requestedFrames) {
    return requestedFrames == 0 ? retainedFrames : std::min(retainedFrames, requestedFrames);
}

}  // namespace

const char* CaptureEvent::name() const { return kEventNames[kind]; }

void CaptureOutcome::add(CaptureEvent::Kind kind, const CaptureMachine& machine, std::int32_t loopFrames) {
    if (count < kCapacity) events[count++] = {kind, machine.armed, machine.take.retainedFrames, loopFrames};
}

CaptureOutcome CaptureMachine::controls(const Knobs& knobs, std::int64_t frame, bool heard, std::int32_t loopFrames) {
    CaptureOutcome out;
    // Replays regrabFrames of the retained take, from its start.
    const auto restartLoop = [&] {
        loopGrabIndex = knobs.grabIndex;
        out.action = {LoopAction::Start, regrabFrames};
        loopFrames = regrabFrames;
    };

    // Arm and release: "Time" on a division arms, on "Release" releases.
    if (knobs.timeIndex == morrowvane::kTimeRelease) {
        if (armed) {
            out.add(CaptureEvent::ReleaseRequested, *this, loopFrames);
            if (take.retainedFrames == 0) out.add(CaptureEvent::ArmCancelled, *this, loopFrames);
        }
        if (loopFrames != 0) regrabFrames = loopFrames;
        armed = false;
        cueMenuOpen = false;
    } else if (!armed) {
        armed = true;
        if (cueState == CueState::Ready) {
            cueState = CueState::Idle;
            take.retainedStart = cueStart;
            regrabFrames = cueFrames;
            take.retainedFrames = cueFrames;
            out.add(CaptureEvent::CueLoaded, *this, loopFrames);
            restartLoop();
        } else if ((cueState == CueState::Waiting || cueState == CueState::Recording) && take.retainedFrames != 0 &&
                   regrabFrames != 0) {
            out.add(CaptureEvent::CuePendingRegrab, *this, loopFrames);
            restartLoop();
        } else {
            // A loop still fading out stops at once.
            if (loopFrames != 0) out.action = {LoopAction::Stop, 0};
            loopFrames = 0;
            take.retainedFrames = 0;
            armFrame = heard ? frame : -1;
            out.add(heard ? CaptureEvent::ArmedWithHistory : CaptureEvent::ArmedWaitingForAudio, *this, loopFrames);
        }
    }

    // Cue menu: "Full" while looping opens it; the next division chosen becomes
    // the cue's length once the knob has rested for the cue delay.
    if (armed && loopFrames != 0 && knobs.previousGrab >= 0 && knobs.grabIndex != knobs.previousGrab) {
        if (knobs.grabIndex == morrowvane::kGrabFull) {
            cueMenuOpen = true;
            cueDeadline = 0;
            out.add(CaptureEvent::CueMenu, *this, loopFrames);
        } else if (cueMenuOpen) {
            loopGrabIndex = knobs.grabIndex;  // choosing the cue's length does not resize the loop
            cueDeadline = frame + knobs.cueDelayFrames;
        }
    }

    if (cueMenuOpen && cueDeadline != 0 && frame >= cueDeadline) {
        cueMenuOpen = false;
        cueState = CueState::Waiting;
        cueFrames = knobs.requestedFrames;
        out.add(CaptureEvent::CueWaiting, *this, loopFrames);
    }

    // Resize, keeping the play position in frames.
    if (armed && take.retainedFrames != 0 && knobs.grabIndex != loopGrabIndex) {
        loopGrabIndex = knobs.grabIndex;
        const std::int32_t newLoop = loopOf(take.retainedFrames, knobs.requestedFrames);
        if (newLoop == loopFrames) {
            out.add(CaptureEvent::ResizeUnchanged, *this, loopFrames);
        } else {
            out.action = {LoopAction::Resize, newLoop};
            out.add(CaptureEvent::Resized, *this, newLoop);
        }
    }
    return out;
}

CaptureOutcome CaptureMachine::onset(std::int64_t frame, std::int32_t loopFrames) {
    CaptureOutcome out;
    if (take.retainedFrames == 0) armFrame = -1;
    out.add(CaptureEvent::NewTake, *this, loopFrames);
    if (cueState == CueState::Waiting) {
        cueState = CueState::Recording;
        cueStart = frame;
        out.add(CaptureEvent::CueRecording, *this, loopFrames);
    }
    return out;
}

CaptureOutcome CaptureMachine::capture(const TakeSoFar& now, const TakeLimits& limits, std::int32_t requestedFrames,
                                       std::int32_t grabIndex) {
    CaptureOutcome out;
    if (!capturing() || now.takeStart < 0 || now.lastSignal < now.takeStart) return out;
    const bool ended = !now.loud && now.frame - now.lastSignal > limits.endGapFrames;
    if (!(armFrame >= 0 || now.frame - now.takeStart >= limits.maxTakeFrames || ended)) return out;

    // The end is exclusive: the current input frame is never part of the take.
    const std::int64_t end =
        now.loud ? now.frame : (now.frame - now.lastSignal > limits.minGapFrames ? now.lastSignal + 1 : now.frame);
    // A take longer than the history keeps only what the history still holds.
    const std::int64_t start = std::max(now.takeStart, now.frame - limits.maxTakeFrames);
    const std::int64_t length = std::max<std::int64_t>(end - start, 0);
    if (length < 2) return out;

    take.retainedStart = start;
    take.retainedFrames = static_cast<std::int32_t>(length);
    loopGrabIndex = grabIndex;
    out.action = {LoopAction::Start, loopOf(take.retainedFrames, requestedFrames)};
    out.add(CaptureEvent::Captured, *this, out.action.frames);
    return out;
}

CaptureOutcome CaptureMachine::advanceCue(std::int64_t frame, std::int32_t maxTakeFrames, std::int32_t loopFrames) {
    CaptureOutcome out;
    if (cueState == CueState::Recording && frame - cueStart >= cueFrames) {
        cueState = CueState::Ready;
        out.add(CaptureEvent::CueReady, *this, loopFrames);
    }
    // From here on the cue's oldest frames would be overwritten.
    if (cueState == CueState::Ready && frame - cueStart > maxTakeFrames) {
        cueState = CueState::Idle;
        if (loopFrames == 0 && !armed) take.retainedFrames = 0;
        out.add(CaptureEvent::CueExpired, *this, loopFrames);
    }
    return out;
}

CaptureOutcome CaptureMachine::endRelease() {
    CaptureOutcome out;
    // With a cue pending the retained take survives for a regrab.
    if (cueState == CueState::Idle) take.retainedFrames = 0;
    out.action = {LoopAction::Stop, 0};
    out.add(CaptureEvent::Released, *this, 0);
    return out;
}

}  // namespace morrowvane
