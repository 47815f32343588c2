// One block, in its fixed order: block timing, block events, controls, then
// every frame.
#include <cstdint>
#include <cstring>

#include "engine/block.h"
#include "engine/controls.h"
#include "engine/deadlines.h"
#include "engine/frame_cursor.h"
#include "engine/live_path.h"

namespace morrowvane {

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

    [[gnu::always_inline]] void write(std::uint32_t i, StereoFrame out) const {
        if (outLeft != nullptr) outLeft[i] = out.left;
        if (outRight != nullptr) outRight[i] = out.right;
    }
};

void Morrowvane::process(zrn::ProcessContext& context) {
    if (context.numOutputs == 0) return;
    if (rings.empty()) return passInputThrough(context);
    rings.heard(context.numFrames, state.capture.take);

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

void Morrowvane::runFrames(const zrn::ProcessContext& context, const Block& block) {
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
                           context.numFrames};

    // The gate runs only on the live path's settings, so three loops cover all.
    if (!block.liveActive)
        frameLoop<false, false>(block, c);
    else if (block.gateBeats == 0.0)
        frameLoop<true, false>(block, c);
    else
        frameLoop<true, true>(block, c);
}

void Morrowvane::reportStatus(const Block& block) {
    log("status", block);
    state.status.reported(state.history.frame, static_cast<std::int64_t>(preparedSampleRate));
}

// The deadlines due with the engine's frame count, in their order, up to
// `through` in the frame that count ends.
[[gnu::noinline]] void Morrowvane::runDue(const Block& block, FramePoint through) {
    const std::int64_t frame = state.history.frame;
    forEachDeadline(state, block.maxTakeFrames, [&](FramePoint at, std::int64_t from, auto step) {
        if (at <= through && frame >= from) (this->*step)(block);
    });
}

// Into the engine's state, with `written` frames of the block written: the
// frame count and the last loud frame brought up to date.
[[gnu::noinline]] void FrameCursor::enter(Morrowvane& engine, const FrameState& s, const Frames& f,
                                          std::int32_t written, std::uint32_t quietFrom) {
    FrameState& state = engine.state;
    state = s;
    state.history.frame = f.base + written;
    if (quietFrom != f.checks.quietFrom) state.detector.lastSignal = f.base + quietFrom - 1 - f.minGapFrames;
}

// Back to the frame loop's copy, with the checks found again; the start of
// frame `written` has run if `startRan`.
[[gnu::noinline]] void FrameCursor::leave(Morrowvane& engine, FrameState& s, Frames& f, const Block& block,
                                          std::int32_t written, bool startRan) {
    FrameState& state = engine.state;
    if (state.loop.playing()) state.loop.take.follow(f.base + written);
    f.checks = FrameChecks::of(state, f.base, written, startRan ? written + 1 : written, f.numFrames,
                               {block.minGapFrames, block.endGapFrames, block.maxTakeFrames, engine.rings.length()});
    s = state;
}

// Live is block.liveActive, Gate is a gate division other than "Off".
template <bool Live, bool Gate>
void Morrowvane::frameLoop(const Block& block, const FrameConstants& c) {
    // With the live path off its table stays empty once emptied.
    if (!Live && liveGrains.activeCount != 0) liveGrains.zero();

    FrameCursor::Copy copy;
    FrameCursor cursor(copy, *this, block, c.numFrames);
    FrameState& s = cursor.state();

    // The block's offsets count unsigned, as a check may lie past 2^31.
    const std::uint32_t end = static_cast<std::uint32_t>(c.numFrames);
    const std::uint32_t liveFrom =
        Live ? static_cast<std::uint32_t>(firstLiveFrame(c.liveStartAfter, cursor.base(), c.numFrames)) : end;
    const float* inLeft = c.inLeft;
    const float* inRight = c.inRight;
    for (std::uint32_t i = 0; i < end; ++i, inLeft += c.leftStep, inRight += c.rightStep) {
        // What fell due at the end of the frame before.
        if (cursor.due(i)) cursor.inFrame(i, [&] { runDue(block, FramePoint::FrameEnd); });
        const float dryLeft = *inLeft;
        const float dryRight = *inRight;
        const float left = sanitised(dryLeft);
        const float right = sanitised(dryRight);

        // Detection and capture, on the frame about to be written.
        const float magnitude = TakeDetector::magnitude(left, right);
        s.status.measure(magnitude);
        // Two values, not a Heard (BENCHMARKS.md, "How the code is shaped for the compiler").
        const auto [loud, onset] = s.detector.hear(magnitude, cursor.gapOpen(i));
        if (onset) cursor.inFrame(i, [&] { startTake(block); });
        if (cursor.mayCapture(i, loud)) cursor.inFrame(i, [&] { capture(block, loud); });
        cursor.heard(i, loud);

        // The history write, the retained take's frame saved first.
        s.history.write(c.rings, {left, right}, cursor.preserving());

        // The live path, then the loop over it; a release ends once the loop
        // has faded out, after the cue's step at this frame's write.
        StereoFrame wet{left, right};
        if constexpr (Live)
            wet = liveFrame(liveGrains, c.rings, grainWindow, block.grains, block.liveDelay, i >= liveFrom,
                            s.history.historyWriteIndex, s.clock.beatPhase, left, right);
        if (s.loop.playing()) {
            s.loop.take.moveOn(cursor.rising());
            wet = s.loop.play(takeGrains, grainWindow, block.grains, block.loopRate, s.clock.beatPhase,
                              s.capture.armed, s.mix.smoothing, wet);
            if (!s.capture.armed && s.loop.fadedOut()) cursor.afterWrite(i, [&] {
                runDue(block, FramePoint::HistoryWrite);
                endRelease(block);
            });
        }

        // Gate and crossfade, to the outputs.
        float gate = 1.0f;
        if constexpr (Gate) gate = s.mix.gate(block.gateRamp);
        c.write(i, s.mix.mix(wet, gate, Live || s.loop.playing(), dryLeft, dryRight));

        // The frame's end: the status falls due at the next frame's start.
        s.history.advance(c.rings.length);
        s.clock.advance(block.beatsPerFrame);
        // Without the gate its phase is 0 and stays 0.
        if constexpr (Gate) s.mix.advanceGate(block.gateRate);
    }
    cursor.finish();
    runDue(block, FramePoint::FrameEnd);
}

}  // namespace morrowvane
