// One block, in its fixed order: block timing, block events, controls, then
// every frame.
#include <cstdint>
#include <cstring>

#include "engine/block.h"
#include "engine/controls.h"
#include "engine/live_path.h"

using namespace morrowvane;

struct Morrowvane::FrameConstants {
    RingView rings;
    double liveStartAfter;  // the live path reads the history only past this frame
    // The channels, resolved once: a missing input steps nowhere.
    const float* inLeft;
    const float* inRight;
    std::int32_t leftStep;
    std::int32_t rightStep;
    float* outLeft;   // null: not written
    float* outRight;  // null: not written
    std::int32_t numFrames;
    std::int64_t statusInterval;  // frames between "status" events
};

void Morrowvane::process(ProcessContext& context) {
    if (rings.empty() || context.numOutputs == 0) return;

    Block block = beginBlock(context);
    const std::int32_t previousGrab = events.loggedGrabIndex;
    logBlockEvents(block, context);
    applyTiming(block);
    applyControls(block, previousGrab);

    if (context.numFrames >= 1) runFrames(context, block);
}

namespace {

// Reads for a missing input channel: silence, stepping nowhere.
const float kSilentInput = 0.0f;

// Non-finite input is silence to the detector and the history, so one bad
// sample can neither freeze the envelope nor poison a captured loop. An
// exponent of all ones is an infinity or a NaN.
inline float sanitised(float sample) {
    std::uint32_t bits;
    std::memcpy(&bits, &sample, sizeof bits);
    return (bits & 0x7F800000u) == 0x7F800000u ? 0.0f : sample;
}

}  // namespace

void Morrowvane::runFrames(const ProcessContext& context, const Block& block) {
    // The channel layout, once per block: a missing left input reads as
    // silence, a missing right input as the left one.
    const auto present = [&](int channel) {
        return context.inputs != nullptr && context.numInputs > channel && context.inputs[channel] != nullptr;
    };
    const bool hasLeft = present(0);
    const bool hasRight = present(1);
    const float* const inLeft = hasLeft ? context.inputs[0] : &kSilentInput;
    const float* const inRight = hasRight ? context.inputs[1] : inLeft;
    const std::int32_t leftStep = hasLeft ? 1 : 0;
    float* const* outputs = context.outputs;

    const FrameConstants c{rings.view(),
                           block.grains.lfoDepth + block.liveDelay + 2.0,
                           inLeft,
                           inRight,
                           leftStep,
                           hasRight ? 1 : leftStep,
                           outputs != nullptr && context.numOutputs >= 1 ? outputs[0] : nullptr,
                           outputs != nullptr && context.numOutputs >= 2 ? outputs[1] : nullptr,
                           context.numFrames,
                           static_cast<std::int64_t>(preparedSampleRate)};

    // The gate runs only on the live path's settings, so three loops cover all.
    if (!block.liveActive)
        frameLoop<false, false>(block, c);
    else if (block.gateBeats == 0.0)
        frameLoop<true, false>(block, c);
    else
        frameLoop<true, true>(block, c);
}

// Live is block.liveActive, Gate is a gate division other than "Off".
template <bool Live, bool Gate>
void Morrowvane::frameLoop(const Block& block, const FrameConstants& c) {
    // With the live path off its table stays empty once emptied.
    if (!Live && liveGrains.activeCount != 0) liveGrains.zero();

    FrameState s = state;
    // What happens only now and then (a new take, a capture, a cue step, a
    // release ending, a status event) runs out of line on the engine's state.
    const auto rarely = [&](auto&& event) {
        state = s;
        event();
        s = state;
    };

    const std::int32_t frames = c.numFrames;
    const std::int32_t liveFrom = Live ? firstLiveFrame(c.liveStartAfter, s.history.frame, frames) : frames;
    const float* inLeft = c.inLeft;
    const float* inRight = c.inRight;
    for (std::int32_t i = 0; i < frames; ++i, inLeft += c.leftStep, inRight += c.rightStep) {
        const float dryLeft = *inLeft;
        const float dryRight = *inRight;
        const float left = sanitised(dryLeft);
        const float right = sanitised(dryRight);

        // Detection and capture, on the frame about to be written.
        const float magnitude = TakeDetector::magnitude(left, right);
        s.status.measure(magnitude);
        const TakeDetector::Heard heard = s.detector.hear(magnitude, s.history.frame, block.minGapFrames);
        if (heard.onset) rarely([&] { startTake(block); });
        if (s.capture.capturing()) rarely([&] { capture(block, heard.loud); });

        if (heard.loud) s.detector.lastSignal = s.history.frame;
        s.history.write(c.rings, {left, right}, s.capture.take);
        if (s.capture.cueDue(s.history.frame, block.maxTakeFrames)) rarely([&] { advanceCue(block); });

        StereoFrame wet{left, right};
        if constexpr (Live)
            wet = liveFrame(liveGrains, c.rings, grainWindow, block.grains, block.liveDelay, i >= liveFrom,
                            s.history.historyWriteIndex, s.clock.beatPhase, left, right);
        if (s.loop.playing()) {
            wet = s.loop.step(takeGrains, grainWindow, block.grains, block.loopRate, s.history.frame,
                              s.clock.beatPhase, s.capture.armed, s.mix.smoothing, wet);
            if (!s.capture.armed && s.loop.fadedOut()) rarely([&] { endRelease(block); });
        }
        float gate = 1.0f;
        if constexpr (Gate) gate = s.mix.gate(block.gateRamp);
        const StereoFrame out = s.mix.mix(wet, gate, Live || s.loop.playing(), dryLeft, dryRight);
        if (c.outLeft != nullptr) c.outLeft[i] = out.left;
        if (c.outRight != nullptr) c.outRight[i] = out.right;

        if (s.status.due(s.history.frame)) {
            rarely([&] { log("status", block); });
            s.status.reported(s.history.frame, c.statusInterval);
        }

        s.history.advance(c.rings.length);
        s.clock.advance(block.beatsPerFrame);
        // Without the gate its phase is 0 and stays 0.
        if constexpr (Gate) s.mix.advanceGate(block.gateRate);
    }
    state = s;
}
