// What a block derives from the host and the parameters before its frames.
#include "engine/block.h"

#include <algorithm>
#include <cmath>

#include "engine/controls.h"
#include "engine/timing.h"

namespace morrowvane {

using namespace morrowvane;

// Fields for the loop, gate and grains keep their defaults until applyTiming fills them.
Morrowvane::Block Morrowvane::beginBlock(const zrn::ProcessContext& context) {
    const double sr = preparedSampleRate;
    Block b;
    b.bpm = blockTempo(context);
    state.clock.beatPhase = barPhase(context, state.clock.beatPhase);
    // At 120 bpm and 48 kHz this is 120 / 2880000, or 1/24000 of a quarter note per frame;
    // grabFrames below needs it.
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

// Loop, gate and grain timing: after the block events, so that "knobs" reports
// the indices before "Time" updates the remembered division.
void Morrowvane::applyTiming(Block& b) {
    const double sr = preparedSampleRate;
    std::int32_t& lastTimeIndex = state.clock.lastTimeIndex;
    // "Release" has 0 beats, so storing it would make loopRate below divide by zero; skipping it
    // also keeps the old loop rate during a release.
    if (b.timeIndex != kTimeRelease) lastTimeIndex = b.timeIndex;
    b.timeBeats = kTimeChoices[lastTimeIndex].beats;
    b.loopRate = b.beatsPerFrame / b.timeBeats;
    b.gateIndex = choiceIndex(plainValue(kGate), kGateChoices);
    b.gateBeats = kGateChoices[b.gateIndex].beats;
    b.gateRate = b.gateBeats != 0.0 ? b.beatsPerFrame / b.gateBeats : 0.0;
    state.mix.alignGate(state.clock.beatPhase, b.gateBeats);

    const float grainMs = plainValue(kGrain);
    const float pitch = plainValue(kPitch);
    GrainSettings& g = b.grains;
    // Rounding the half keeps grainLength even, and the floor of 1 keeps it above zero: 10 ms at
    // 48 kHz gives 240 and 480 frames.
    g.grainHalf = std::max(1, static_cast<std::int32_t>(std::round(sr * grainMs / 2000.0)));
    g.grainLength = 2 * g.grainHalf;
    g.pitchRatio = std::exp2(static_cast<double>(pitch) / 12.0);
    // Depth in frames: 100 % is 0.12 s, or 5760 frames at 48 kHz.
    g.lfoDepth = sr * (static_cast<double>(plainValue(kLfo)) * 0.0012);
    b.liveActive = b.gateBeats != 0.0 || pitch != 0.0f || grainMs > 10.0f || g.lfoDepth > 0.0;
    // Only upward pitch adds delay: an octave up has ratio 2 and adds one whole grainLength, while
    // ratios below 1 add nothing.
    b.liveDelay = g.grainHalf + std::max(g.pitchRatio - 1.0, 0.0) * g.grainLength + g.lfoDepth + 2.0;
    // A 3 ms ramp as a fraction of the gate's cycle, capped at 0.15 once the cycle is shorter than
    // 20 ms; 0 with the gate off.
    b.gateRamp = std::min(sr * 0.003 * b.gateRate, 0.15);
}

}  // namespace morrowvane
