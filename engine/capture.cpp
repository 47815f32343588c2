// The transitions inside the frame loop: take onsets, capture, the cue's
// progress and the end of a release.
#include <algorithm>

#include "engine/block.h"

// An onset after silence: a new take begins at this frame.
void Morrowvane::startTake(const Block& block) {
    CaptureMachine& cm = state.capture;
    const std::int64_t frame = state.history.frame;
    state.detector.takeStart = frame;
    if (cm.take.retainedFrames == 0) cm.armFrame = -1;
    log("new_take", block);
    if (cm.cueState == CueState::Waiting) {
        cm.cueState = CueState::Recording;
        cm.cueStart = frame;
        log("cue_recording", block);
    }
}

void Morrowvane::capture(const Block& block, bool loud) {
    const std::int64_t frame = state.history.frame;
    const std::int64_t takeStart = state.detector.takeStart;
    const std::int64_t lastSignal = state.detector.lastSignal;
    if (takeStart < 0 || lastSignal < takeStart) return;
    const bool ended = !loud && frame - lastSignal > block.endGapFrames;
    if (!(state.capture.armFrame >= 0 || frame - takeStart >= block.maxTakeFrames || ended)) return;

    // The end is exclusive: the current input frame is never part of the take.
    const std::int64_t end = loud ? frame : (frame - lastSignal > block.minGapFrames ? lastSignal + 1 : frame);
    const std::int64_t start = std::max(takeStart, frame - block.maxTakeFrames);
    const std::int64_t length = std::max<std::int64_t>(end - start, 0);
    if (length < 2) return;

    RetainedTake& take = state.capture.take;
    take.retainedStart = start;
    take.retainedFrames = static_cast<std::int32_t>(length);
    const std::int32_t loopFrames = block.requestedFrames == 0
                                        ? take.retainedFrames
                                        : std::min(take.retainedFrames, block.requestedFrames);
    state.loop.start(rings.view(), take, loopFrames, block.grabIndex, takeGrains);
    log("captured", block);
}

void Morrowvane::advanceCue(const Block& block) {
    CaptureMachine& cm = state.capture;
    const std::int64_t frame = state.history.frame;
    if (cm.cueState == CueState::Recording && frame - cm.cueStart >= cm.cueFrames) {
        cm.cueState = CueState::Ready;
        log("cue_ready", block);
    }
    // From here on the cue's oldest frames would be overwritten.
    if (cm.cueState == CueState::Ready && frame - cm.cueStart > block.maxTakeFrames) {
        cm.cueState = CueState::Idle;
        if (!state.loop.playing() && !cm.armed) cm.take.retainedFrames = 0;
        log("cue_expired", block);
    }
}

// The loop has faded out after a release.
void Morrowvane::endRelease(const Block& block) {
    state.loop.loopFrames = 0;
    if (state.capture.cueState == CueState::Idle) state.capture.take.retainedFrames = 0;
    log("released", block);
}
