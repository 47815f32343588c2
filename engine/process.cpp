// One block, in its fixed order: block timing, block events, controls, then
// every frame.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "engine/block.h"
#include "engine/controls.h"
#include "engine/frame_stages.h"
#include "engine/running.h"
#include "engine/timing.h"

using namespace morrowvane;

Morrowvane::Block Morrowvane::beginBlock(const ProcessContext& context) {
    const double sr = preparedSampleRate;
    Block b;
    b.bpm = blockTempo(context);
    beatPhase = barPhase(context, beatPhase);
    b.beatsPerFrame = b.bpm / (sr * 60.0);
    b.grabIndex = choiceIndex(plainValue(kGrabDivision), kGrabChoices);
    b.requestedFrames = grabFrames(b.grabIndex, b.beatsPerFrame, ringFrames());
    b.timeIndex = choiceIndex(plainValue(kTime), kTimeChoices);

    b.minGapFrames = static_cast<std::int32_t>(0.18 * sr);
    b.endGapFrames = static_cast<std::int32_t>(0.5 * sr);
    b.maxTakeFrames = ringFrames() - 2;
    b.cueDelayFrames = static_cast<std::int32_t>(0.35 * sr);

    b.playing = context.isPlaying;
    b.cycling = context.isCycleActive;
    b.cycleBeats = context.cycleEnd - context.cycleStart;
    b.rawTime = normalisedValue(kTime);
    b.rawGrab = normalisedValue(kGrabDivision);
    return b;
}

// Loop and gate timing: after the block events, so that "knobs" reports the
// indices before "Time" updates the remembered division.
static void applyTiming(Morrowvane::Block& b, std::int32_t& lastTimeIndex, double beatPhase,
                        float gatePlain) {
    if (b.timeIndex != 0) lastTimeIndex = b.timeIndex;
    b.timeBeats = kTimeChoices[lastTimeIndex].beats;
    b.loopRate = b.beatsPerFrame / b.timeBeats;
    b.gateIndex = choiceIndex(gatePlain, kGateChoices);
    b.gateBeats = kGateChoices[b.gateIndex].beats;
    if (b.gateBeats != 0.0) {
        b.gateRate = b.beatsPerFrame / b.gateBeats;
        b.gatePhase = gatePhaseAt(beatPhase, b.gateBeats);
    } else {
        b.gateRate = 0.0;
        b.gatePhase = 0.0;
    }
}

static void applyOutputSettings(Morrowvane::Block& b, double sr, float grainMs, float pitch, float lfo) {
    b.grainHalf = std::max(1, static_cast<std::int32_t>(std::round(sr * grainMs / 2000.0)));
    b.grainLength = 2 * b.grainHalf;
    b.pitchRatio = std::exp2(static_cast<double>(pitch) / 12.0);
    b.lfoDepth = sr * (static_cast<double>(lfo) * 0.0012);
    b.liveActive = b.gateBeats != 0.0 || pitch != 0.0f || grainMs > 10.0f || b.lfoDepth > 0.0;
    b.liveDelay = b.grainHalf + std::max(b.pitchRatio - 1.0, 0.0) * b.grainLength + b.lfoDepth + 2.0;
    b.gateRamp = std::min(sr * 0.003 * b.gateRate, 0.15);
}

void Morrowvane::process(ProcessContext& context) {
    if (historyRing.empty() || context.numOutputs == 0) return;

    Block block = beginBlock(context);
    const std::int32_t previousGrab = loggedGrabIndex;
    logBlockEvents(block, context);
    applyTiming(block, lastTimeIndex, beatPhase, plainValue(kGate));
    applyOutputSettings(block, preparedSampleRate, plainValue(kGrain), plainValue(kPitch), plainValue(kLfo));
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
    return (std::bit_cast<std::uint32_t>(sample) & 0x7F800000u) == 0x7F800000u ? 0.0f : sample;
}

}  // namespace

void Morrowvane::runFrames(const ProcessContext& context, Block& block) {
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

    const FrameConstants c{ringFrames(),
                           historyRing.data(),
                           preserveRing.data(),
                           armed,
                           envelopeDecay,
                           floorCoefficient,
                           smoothing,
                           releaseStep,
                           resizeFallback,
                           block.lfoDepth + block.liveDelay + 2.0,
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

template <bool Live, bool Gate>
void Morrowvane::frameLoop(Block& block, const FrameConstants& c) {
    // With the live path off its table stays empty once emptied.
    if (!Live && liveGrains.activeCount != 0) liveGrains.zero();

    Running r = loadRunning(block);
    const std::int32_t frames = c.numFrames;
    const float* inLeft = c.inLeft;
    const float* inRight = c.inRight;
    for (std::int32_t i = 0; i < frames; ++i, inLeft += c.leftStep, inRight += c.rightStep) {
        const float dryLeft = *inLeft;
        const float dryRight = *inRight;
        const float left = sanitised(dryLeft);
        const float right = sanitised(dryRight);

        const bool loud = detectFrame(r, block, c, left, right);
        if (c.armed && r.retainedFrames == 0) {
            storeRunning(r, block);
            capture(block, loud);
            r = loadRunning(block);
        }

        const std::int32_t w = r.historyWriteIndex;
        if (r.retainedFrames != 0) {
            const std::int64_t old = r.frame - c.ringLength;
            if (old >= r.retainedStart && old < r.retainedStart + r.retainedFrames) c.preserve[w] = c.history[w];
        }
        c.history[w] = {left, right};
        if (loud) r.lastSignal = r.frame;
        r.frame += 1;

        // Cue progress, when a transition is due (Recording and Ready come last).
        static_assert(CueState::Recording > CueState::Waiting && CueState::Ready > CueState::Recording);
        if (r.cueState >= CueState::Recording &&
            ((r.cueState == CueState::Recording && r.frame - cueStart >= cueFrames) ||
             (r.cueState == CueState::Ready && r.frame - cueStart > block.maxTakeFrames))) {
            storeRunning(r, block);
            advanceCue(block);
            r = loadRunning(block);
        }

        const StereoFrame out = outputFrame<Live, Gate>(r, block, c, left, right, dryLeft, dryRight);
        if (c.outLeft != nullptr) c.outLeft[i] = out.left;
        if (c.outRight != nullptr) c.outRight[i] = out.right;

        if (r.frame >= r.nextStatusFrame) {
            storeRunning(r, block);
            log("status", block);
            r.inputPeak = 0.0f;
            r.nextStatusFrame = r.frame + c.statusInterval;
        }

        r.historyWriteIndex += 1;
        if (r.historyWriteIndex == c.ringLength) r.historyWriteIndex = 0;
        r.beatPhase += block.beatsPerFrame;
        if (r.beatPhase >= 4.0) r.beatPhase -= 4.0;
        // Without the gate its phase is 0 and stays 0.
        if constexpr (Gate) {
            r.gatePhase += block.gateRate;
            if (r.gatePhase >= 1.0) r.gatePhase -= 1.0;
        }
    }
    storeRunning(r, block);
}
