// The controls at the start of a block: arm and release on "Time", the cue
// menu on "Grab Division", and a resize of the playing loop.
#include <algorithm>

#include "engine/block.h"
#include "engine/controls.h"

void Morrowvane::restartLoop(const Block& block) {
    state.loop.start(rings.view(), state.capture.take, state.capture.regrabFrames, block.grabIndex, takeGrains);
}

void Morrowvane::applyControls(const Block& block, std::int32_t previousGrab) {
    CaptureMachine& cm = state.capture;
    LoopPlayer& loop = state.loop;
    RetainedTake& take = cm.take;

    // Arm and release: "Time" on a division arms, on "Release" releases.
    if (block.timeIndex == morrowvane::kTimeRelease) {
        if (cm.armed) {
            log("release_requested", block);
            if (take.retainedFrames == 0) log("arm_cancelled", block);
        }
        if (loop.playing()) cm.regrabFrames = loop.loopFrames;
        cm.armed = false;
        cm.cueMenuOpen = false;
    } else if (!cm.armed) {
        cm.armed = true;
        if (cm.cueState == CueState::Ready) {
            cm.cueState = CueState::Idle;
            take.retainedStart = cm.cueStart;
            cm.regrabFrames = cm.cueFrames;
            take.retainedFrames = cm.cueFrames;
            log("cue_loaded", block);
            restartLoop(block);
        } else if ((cm.cueState == CueState::Waiting || cm.cueState == CueState::Recording) &&
                   take.retainedFrames != 0 && cm.regrabFrames != 0) {
            log("cue_pending_regrab", block);
            restartLoop(block);
        } else {
            // A loop still fading out stops at once.
            loop.loopFrames = 0;
            take.retainedFrames = 0;
            const bool heard = state.detector.lastSignal >= 0;
            cm.armFrame = heard ? state.history.frame : -1;
            log(heard ? "armed_with_history" : "armed_waiting_for_audio", block);
        }
    }

    // Cue menu: "Full" while looping opens it; the next division chosen becomes
    // the cue's length once the knob has rested for the cue delay.
    if (cm.armed && loop.playing() && previousGrab >= 0 && block.grabIndex != previousGrab) {
        if (block.grabIndex == morrowvane::kGrabFull) {
            cm.cueMenuOpen = true;
            cm.cueDeadline = 0;
            log("cue_menu", block);
        } else if (cm.cueMenuOpen) {
            loop.loopGrabIndex = block.grabIndex;  // choosing the cue's length does not resize the loop
            cm.cueDeadline = state.history.frame + block.cueDelayFrames;
        }
    }

    if (cm.cueMenuOpen && cm.cueDeadline != 0 && state.history.frame >= cm.cueDeadline) {
        cm.cueMenuOpen = false;
        cm.cueState = CueState::Waiting;
        cm.cueFrames = block.requestedFrames;
        log("cue_waiting", block);
    }

    // Resize, keeping the play position in frames.
    if (cm.armed && take.retainedFrames != 0 && block.grabIndex != loop.loopGrabIndex) {
        loop.loopGrabIndex = block.grabIndex;
        const std::int32_t newLoop = block.requestedFrames == 0 ? take.retainedFrames
                                                                : std::min(take.retainedFrames, block.requestedFrames);
        if (newLoop == loop.loopFrames) {
            log("resize_unchanged", block);
            return;
        }
        loop.resize(newLoop, takeGrains);
        log("resized", block);
    }
}
