// Arming, take onsets, capture, resize and the background cue. The envelope
// follower that finds the onsets runs inline in the frame loop
// (engine/frame_stages.h).
//
// Main states, given by the members:
//   Free       armed false, loopFrames 0 (a retained take may survive for a regrab)
//   Capturing  armed true, retainedFrames 0: armFrame >= 0 captures the take already
//              heard at once, -1 waits for the current or next take to end
//   Looping    armed true, retainedFrames > 0, loopFrames > 0
//   Releasing  armed false, loopFrames > 0 while loopGain fades to 0
#include <algorithm>
#include <cmath>

#include "engine/block.h"
#include "engine/controls.h"

void Morrowvane::logBlockEvents(const Block& block, const ProcessContext& context) {
    if (resetPending) {
        log("reset", block);
        resetPending = false;
    }
    if (block.timeIndex != loggedTimeIndex || block.grabIndex != loggedGrabIndex) {
        log("knobs", block);
        loggedTimeIndex = block.timeIndex;
        loggedGrabIndex = block.grabIndex;
    }
    if (context.isPlaying != loggedPlaying) {
        log("transport", block);
        loggedPlaying = context.isPlaying;
    }
}

void Morrowvane::restartLoop(const Block& block) {
    loopGrabIndex = block.grabIndex;
    loopPhase = 0.0;
    loopGain = 0.0f;
    loopFrames = regrabFrames;
    takeGrains = {};
    useResizeFallback = false;
}

void Morrowvane::applyControls(const Block& block, std::int32_t previousGrab) {
    // Arm and release: "Time" on a division arms, on "Release" releases.
    if (block.timeIndex == morrowvane::kTimeRelease) {
        if (armed) {
            log("release_requested", block);
            if (retainedFrames == 0) log("arm_cancelled", block);
        }
        if (loopFrames != 0) regrabFrames = loopFrames;
        armed = false;
        cueMenuOpen = false;
    } else if (!armed) {
        armed = true;
        if (cueState == CueState::Ready) {
            cueState = CueState::Idle;
            retainedStart = cueStart;
            regrabFrames = cueFrames;
            retainedFrames = cueFrames;
            log("cue_loaded", block);
            restartLoop(block);
        } else if ((cueState == CueState::Waiting || cueState == CueState::Recording) &&
                   retainedFrames != 0 && regrabFrames != 0) {
            log("cue_pending_regrab", block);
            restartLoop(block);
        } else {
            // A loop still fading out stops at once.
            loopFrames = 0;
            retainedFrames = 0;
            armFrame = lastSignal >= 0 ? frame : -1;
            log(lastSignal >= 0 ? "armed_with_history" : "armed_waiting_for_audio", block);
        }
    }

    // Cue menu: "Full" while looping opens it; the next division chosen becomes
    // the cue's length once the knob has rested for the cue delay.
    if (armed && loopFrames != 0 && previousGrab >= 0 && block.grabIndex != previousGrab) {
        if (block.grabIndex == morrowvane::kGrabFull) {
            cueMenuOpen = true;
            cueDeadline = 0;
            log("cue_menu", block);
        } else if (cueMenuOpen) {
            loopGrabIndex = block.grabIndex;  // choosing the cue's length does not resize the loop
            cueDeadline = frame + block.cueDelayFrames;
        }
    }

    if (cueMenuOpen && cueDeadline != 0 && frame >= cueDeadline) {
        cueMenuOpen = false;
        cueState = CueState::Waiting;
        cueFrames = block.requestedFrames;
        log("cue_waiting", block);
    }

    // Resize, keeping the play position in frames.
    if (armed && retainedFrames != 0 && block.grabIndex != loopGrabIndex) {
        loopGrabIndex = block.grabIndex;
        const std::int32_t newLoop =
            block.requestedFrames == 0 ? retainedFrames : std::min(retainedFrames, block.requestedFrames);
        if (newLoop == loopFrames) {
            log("resize_unchanged", block);
            return;
        }
        const double p = loopPhase * loopFrames;
        loopFrames = newLoop;
        loopPhase = (p - newLoop * std::floor(p / newLoop)) / newLoop;
        resizeFallback = lastLoopOut;
        useResizeFallback = true;
        takeGrains = {};
        log("resized", block);
    }
}

// An onset after silence: a new take begins at this frame.
void Morrowvane::startTake(const Block& block) {
    takeStart = frame;
    if (retainedFrames == 0) armFrame = -1;
    log("new_take", block);
    if (cueState == CueState::Waiting) {
        cueState = CueState::Recording;
        cueStart = frame;
        log("cue_recording", block);
    }
}

void Morrowvane::capture(const Block& block, bool loud) {
    if (takeStart < 0 || lastSignal < takeStart) return;
    const bool ended = !loud && frame - lastSignal > block.endGapFrames;
    if (!(armFrame >= 0 || frame - takeStart >= block.maxTakeFrames || ended)) return;

    // The end is exclusive: the current input frame is never part of the take.
    const std::int64_t end = loud ? frame : (frame - lastSignal > block.minGapFrames ? lastSignal + 1 : frame);
    const std::int64_t start = std::max(takeStart, frame - block.maxTakeFrames);
    const std::int64_t length = std::max<std::int64_t>(end - start, 0);
    if (length < 2) return;

    retainedStart = start;
    retainedFrames = static_cast<std::int32_t>(length);
    loopFrames = block.requestedFrames == 0 ? retainedFrames : std::min(retainedFrames, block.requestedFrames);
    loopGrabIndex = block.grabIndex;
    takeGrains = {};
    useResizeFallback = false;
    loopPhase = 0.0;
    loopGain = 0.0f;
    log("captured", block);
}

void Morrowvane::advanceCue(const Block& block) {
    if (cueState == CueState::Recording && frame - cueStart >= cueFrames) {
        cueState = CueState::Ready;
        log("cue_ready", block);
    }
    // From here on the cue's oldest frames would be overwritten.
    if (cueState == CueState::Ready && frame - cueStart > block.maxTakeFrames) {
        cueState = CueState::Idle;
        if (loopFrames == 0 && !armed) retainedFrames = 0;
        log("cue_expired", block);
    }
}
