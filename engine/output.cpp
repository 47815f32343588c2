// The output stage: the live grains re-play the input from just behind the
// write position, the loop grains play the retained take stretched over the
// "Time" division and fade over the live path, the gate chops the processed
// signal, and a smoothed crossfade returns to the untouched input whenever
// nothing is processed.
#include <algorithm>
#include <cmath>

#include "engine/block.h"
#include "engine/timing.h"

StereoFrame Morrowvane::renderGrains(GrainVoiceTable& table, bool fromTake, std::int32_t ringLength,
                                     std::int32_t grainLength, double increment, double startPosition,
                                     float fallbackLeft, float fallbackRight) {
    const GrainSource source{historyRing.data(), preserveRing.data(), ringLength, frame,
                             retainedStart,      loopFrames,          grainWindow};
    return ::renderGrains(table, source, fromTake, grainLength, increment, startPosition, fallbackLeft,
                          fallbackRight);
}

void Morrowvane::renderOutput(const ProcessContext& context, Block& block, std::int32_t i, float left,
                              float right, float dryLeft, float dryRight) {
    const std::int32_t ringLength = ringFrames();
    const double lfoOffset = morrowvane::lfoOffsetAt(block.lfoDepth, beatPhase);

    StereoFrame wet{left, right};
    if (block.liveActive) {
        // Keeps new grains off history not yet written since the last reset.
        if (block.lfoDepth + block.liveDelay + 2.0 < static_cast<double>(frame))
            wet = renderGrains(liveGrains, false, ringLength, block.grainLength, block.pitchRatio,
                               lfoOffset + (historyWriteIndex - block.liveDelay), left, right);
    } else if (liveGrains.activeCount != 0) {
        liveGrains.zero();
    }

    if (loopFrames != 0) {
        const StereoFrame fallback = useResizeFallback ? resizeFallback : wet;
        // Centres each new grain, at its window peak, on where the play head is by then.
        const double start = lfoOffset + loopFrames * (loopPhase + block.grainHalf * block.loopRate) -
                             block.grainHalf * block.pitchRatio;
        const StereoFrame loop = renderGrains(takeGrains, true, ringLength, block.grainLength,
                                              block.pitchRatio, start, fallback.left, fallback.right);
        lastLoopOut = loop;
        if (armed)
            loopGain += (1.0f - loopGain) * smoothing;
        else
            loopGain = std::max(loopGain - releaseStep, 0.0f);
        wet.left += loopGain * (loop.left - wet.left);
        wet.right += loopGain * (loop.right - wet.right);
        advanceLoop(block);
    }

    // Opens over gateRamp, closes over gateRamp ending at 55 % of the cycle.
    float gate = 1.0f;
    if (block.gateBeats != 0.0)
        gate = static_cast<float>(
            std::clamp(std::min(block.gatePhase, 0.55 - block.gatePhase) / block.gateRamp, 0.0, 1.0));

    const float target = loopFrames != 0 || block.liveActive ? 1.0f : 0.0f;
    const float w = wetMix + (target - wetMix) * smoothing;
    wetMix = std::fabs(target - w) < 0.00001f ? target : w;

    // The dry term is the host's input as it came, unsanitised.
    float* const* outputs = context.outputs;
    if (outputs == nullptr) return;
    if (context.numOutputs >= 1 && outputs[0] != nullptr)
        outputs[0][i] = wetMix * (gate * wet.left) + (1.0f - wetMix) * dryLeft;
    if (context.numOutputs >= 2 && outputs[1] != nullptr)
        outputs[1][i] = wetMix * (gate * wet.right) + (1.0f - wetMix) * dryRight;
}

// Loop phase and the end of a release.
void Morrowvane::advanceLoop(const Block& block) {
    loopPhase += block.loopRate;
    if (loopPhase >= 1.0) loopPhase -= 1.0;
    if (!armed && loopGain == 0.0f) {
        loopFrames = 0;
        if (cueState == CueState::Idle) retainedFrames = 0;
        log("released", block);
    }
}
