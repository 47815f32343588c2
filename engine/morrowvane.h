// The Morrowvane effect: a 128-second input history, take detection and
// capture, a granular loop in tempo with the host, a gate and an automatic
// crossfade back to the dry input.
//
// Every block runs in one fixed order: block timing, block events, controls,
// then every frame: detection, capture, the history write, the cue, the live
// path, the loop, the gate and the crossfade, the status event.
#pragma once

#include <cstdint>

#include "engine/event_log.h"
#include "engine/frame_state.h"
#include "engine/grain_engine.h"
#include "engine/history.h"
#include "framework/plugin.h"

namespace morrowvane {

class Morrowvane final : public zrn::Plugin {
public:
    Morrowvane();
    ~Morrowvane() override;

    void prepare(std::int32_t maxBlockSize, double sampleRate) override;
    void reset() override;
    void process(zrn::ProcessContext& context) override;

    // Frees both rings' memory; an engine without rings does nothing per block.
    void releaseRings() { rings.release(); }
    std::int32_t ringFrames() const { return rings.length(); }

    HistoryRings rings;
    GrainVoiceTable liveGrains;
    GrainVoiceTable takeGrains;  // the loop player's voices
    float grainWindow[kGrainWindowSize] = {};
    double preparedSampleRate = 44100.0;
    EventLog events;
    FrameState state;

    // Values derived at the start of a block (engine/block.h).
    struct Block;
    // What the frame loop reads that stays fixed through a block (engine/process.cpp).
    struct FrameConstants;

    // Each deadline of the engine: each(where in the frame, due from, step)
    // (engine/deadlines.h).
    template <typename Each>
    static void forEachDeadline(const FrameState& s, std::int32_t maxTakeFrames, Each&& each);

private:
    // With no memory for the rings: the input, untouched, to the outputs.
    void passInputThrough(const zrn::ProcessContext& context) const;
    Block beginBlock(const zrn::ProcessContext& context);
    void applyTiming(Block& block);
    void logBlockEvents(const Block& block, const zrn::ProcessContext& context);
    void applyControls(const Block& block, std::int32_t previousGrab);
    void runFrames(const zrn::ProcessContext& context, const Block& block);
    template <bool Live, bool Gate>
    void frameLoop(const Block& block, const FrameConstants& constants);
    void startTake(const Block& block);
    void capture(const Block& block, bool loud);
    void advanceCue(const Block& block);
    void endRelease(const Block& block);
    void reportStatus(const Block& block);
    void runDue(const Block& block, FramePoint through);
    void log(const char* event, const Block& block);
    // A capture event, with the machine's and the loop's state as they stood
    // when it was decided; the one above logs the engine's state of the moment.
    void log(const CaptureEvent& event, const Block& block);
    void log(const char* event, const Block& block, bool armed, std::int32_t retainedFrames, std::int32_t loopFrames);
    // What the capture machine decided, done to the loop and logged; in most
    // blocks nothing.
    void act(const CaptureOutcome& outcome, const Block& block) {
        if (!outcome.empty()) apply(outcome, block);
    }
    void apply(const CaptureOutcome& outcome, const Block& block);
};

}  // namespace morrowvane
