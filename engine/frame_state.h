// Everything a frame changes, in one place. The frame loop works on a copy of
// it for a block (engine/frame_cursor.h); the rare events that log or change
// several parts at once run on the engine's own copy between the two.
#pragma once

#include "engine/bar_clock.h"
#include "engine/capture_machine.h"
#include "engine/history.h"
#include "engine/loop_player.h"
#include "engine/output_mix.h"
#include "engine/status_meter.h"
#include "engine/take_detector.h"

namespace morrowvane {

// Where in a frame a step that falls due at a frame count runs: right after
// the history write (the cue's progress) or at the frame's end (the status).
enum class FramePoint { HistoryWrite, FrameEnd };

struct FrameState {
    HistoryWriter history;
    TakeDetector detector;
    CaptureMachine capture;
    LoopPlayer loop;
    OutputMix mix;
    BarClock clock;
    StatusMeter status;

    void prepare(double sampleRate) {
        detector.prepare(sampleRate);
        loop.prepare(sampleRate);
        mix.prepare(sampleRate);
    }
    void reset() {
        history.reset();
        detector.reset();
        capture.reset();
        loop.reset();
        mix.reset();
        clock.reset();
        status.reset();
    }
};

}  // namespace morrowvane
