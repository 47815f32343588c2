// The capture machine's transitions, applied: the controls at a block start,
// and inside the frame loop the take onsets, capture, the cue's progress and
// the end of a release. The machine decides; here the loop player acts and the
// events are logged.
#include "engine/block.h"

namespace morrowvane {

void Morrowvane::applyControls(const Block& block, std::int32_t previousGrab) {
    const Knobs knobs{block.timeIndex, block.grabIndex, previousGrab, block.requestedFrames, block.cueDelayFrames};
    act(state.capture.controls(knobs, state.history.frame, state.detector.lastSignal >= 0, state.loop.loopFrames),
        block);
}

// An onset after silence: a new take begins at this frame.
void Morrowvane::startTake(const Block& block) {
    state.detector.takeStart = state.history.frame;
    act(state.capture.onset(state.history.frame, state.loop.loopFrames), block);
}

void Morrowvane::capture(const Block& block, bool loud) {
    const TakeSoFar now{state.history.frame, state.detector.takeStart, state.detector.lastSignal, loud};
    const TakeLimits limits{block.minGapFrames, block.endGapFrames, block.maxTakeFrames};
    act(state.capture.capture(now, limits, block.requestedFrames, block.grabIndex), block);
}

void Morrowvane::advanceCue(const Block& block) {
    act(state.capture.advanceCue(state.history.frame, block.maxTakeFrames, state.loop.loopFrames), block);
}

void Morrowvane::endRelease(const Block& block) { act(state.capture.endRelease(), block); }

void Morrowvane::apply(const CaptureOutcome& outcome, const Block& block) {
    switch (outcome.action.kind) {
    case LoopAction::None:
        break;
    case LoopAction::Start:
        state.loop.start(rings.view(), state.capture.take, outcome.action.frames, takeGrains);
        break;
    case LoopAction::Resize:
        state.loop.resize(outcome.action.frames, takeGrains);
        break;
    case LoopAction::Stop:
        state.loop.stop();
        break;
    }
    for (const CaptureEvent& event : outcome) log(event, block);
}

}  // namespace morrowvane
