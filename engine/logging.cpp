// The engine's diagnostics events: the block events, and one event as the
// engine's state is at the moment.
#include "engine/block.h"

namespace morrowvane {

void Morrowvane::logBlockEvents(const Block& block, const zrn::ProcessContext& context) {
    if (events.resetPending) {
        log("reset", block);
        events.resetPending = false;
    }
    // One entry covers both knobs, even when both indices changed since the last one.
    if (block.timeIndex != events.loggedTimeIndex || block.grabIndex != events.loggedGrabIndex) {
        log("knobs", block);
        events.loggedTimeIndex = block.timeIndex;
        // process() saves the old value for applyControls before calling here; read after this
        // line, it would already be this block's grab.
        events.loggedGrabIndex = block.grabIndex;
    }
    if (context.isPlaying != events.loggedPlaying) {
        log("transport", block);
        events.loggedPlaying = context.isPlaying;
    }
}

void Morrowvane::log(const char* event, const Block& block) {
    log(event, block, state.capture.armed, state.capture.take.retainedFrames, state.loop.loopFrames);
}

void Morrowvane::log(const CaptureEvent& event, const Block& block) {
    log(event.name(), block, event.armed, event.retainedFrames, event.loopFrames);
}

void Morrowvane::log(const char* event, const Block& block, bool armed, std::int32_t retainedFrames,
                     std::int32_t loopFrames) {
    DebugEvent e;
    e.event = event;
    // The frame loop works on a copy of the state. FrameCursor::enter brings the frame count and
    // last loud frame up to date here, so a call from inside the loop without it would log stale
    // values.
    e.frame = state.history.frame;
    e.take_start = state.detector.takeStart;
    e.last_signal = state.detector.lastSignal;
    e.time_index = block.timeIndex;
    e.grab_index = block.grabIndex;
    e.requested_frames = block.requestedFrames;
    // Taken from the caller, like armed, so a capture event keeps its own values while the frame
    // and detector fields are read at the call.
    e.retained_frames = retainedFrames;
    e.loop_frames = loopFrames;
    e.armed = armed ? 1 : 0;
    e.playing = block.playing ? 1 : 0;
    e.cycling = block.cycling ? 1 : 0;
    e.bpm = block.bpm;
    e.cycle_beats = block.cycleBeats;
    e.raw_time = block.rawTime;
    e.raw_grab = block.rawGrab;
    e.input_peak = state.status.inputPeak;
    events.debugLog.push(e);
}

}  // namespace morrowvane
