// One block, in its fixed order: block timing, block events, controls, then
// every frame.
#include <algorithm>
#include <cmath>

#include "engine/block.h"
#include "engine/controls.h"
#include "engine/timing.h"

using namespace morrowvane;

Morrowvane::Block Morrowvane::beginBlock(const ProcessContext& context) {
    const double sr = preparedSampleRate;
    Block b;
    b.bpm = blockTempo(context);
    beatPhase = barPhase(context, beatPhase);
    b.beatsPerFrame = b.bpm / (sr * 60.0);
    b.grabIndex = choiceIndex(plainValue(kGrabDivision), 11);
    b.requestedFrames = grabFrames(b.grabIndex, b.beatsPerFrame, ringFrames());
    b.timeIndex = choiceIndex(plainValue(kTime), 12);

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
    b.timeBeats = kTimeDivisionBeats[lastTimeIndex];
    b.loopRate = b.beatsPerFrame / b.timeBeats;
    b.gateIndex = choiceIndex(gatePlain, 4);
    b.gateBeats = kGateDivisionBeats[b.gateIndex];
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

    for (std::int32_t i = 0; i < context.numFrames; ++i) processFrame(context, block, i);
}

namespace {

float inputSample(const ProcessContext& context, int channel, std::int32_t i, bool& present) {
    present = context.inputs != nullptr && context.numInputs > channel && context.inputs[channel] != nullptr;
    return present ? context.inputs[channel][i] : 0.0f;
}

// Non-finite input is silence to the detector and the history, so one bad
// sample can neither freeze the envelope nor poison a captured loop.
float sanitised(float sample) { return std::isfinite(sample) ? sample : 0.0f; }

}  // namespace

void Morrowvane::processFrame(const ProcessContext& context, Block& block, std::int32_t i) {
    bool hasLeft = false;
    bool hasRight = false;
    const float dryLeft = inputSample(context, 0, i, hasLeft);
    float dryRight = inputSample(context, 1, i, hasRight);
    if (!hasRight) dryRight = dryLeft;
    const float left = sanitised(dryLeft);
    const float right = sanitised(dryRight);

    const bool loud = detect(block, left, right);
    if (armed && retainedFrames == 0) capture(block, loud);

    const std::int32_t ringLength = ringFrames();
    if (retainedFrames != 0) {
        const std::int64_t old = frame - ringLength;
        if (old >= retainedStart && old < retainedStart + retainedFrames)
            preserveRing[static_cast<std::size_t>(historyWriteIndex)] =
                historyRing[static_cast<std::size_t>(historyWriteIndex)];
    }
    historyRing[static_cast<std::size_t>(historyWriteIndex)] = {left, right};
    if (loud) lastSignal = frame;
    frame += 1;
    advanceCue(block);

    renderOutput(context, block, i, left, right, dryLeft, dryRight);

    if (frame >= nextStatusFrame) {
        log("status", block);
        inputPeak = 0.0f;
        nextStatusFrame = frame + static_cast<std::int64_t>(preparedSampleRate);
    }

    historyWriteIndex += 1;
    if (historyWriteIndex == ringLength) historyWriteIndex = 0;
    beatPhase += block.beatsPerFrame;
    if (beatPhase >= 4.0) beatPhase -= 4.0;
    block.gatePhase += block.gateRate;
    if (block.gatePhase >= 1.0) block.gatePhase -= 1.0;
}
