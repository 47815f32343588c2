// The two per-frame stages around the history write, inline in the frame loop:
// take detection (the envelope follower and its threshold) and the output
// stage (live grains, loop grains and their fade, gate, crossfade). What
// happens only now and then (a new take, a release ending) is left to
// out-of-line members, with the running state stored around the call.
#pragma once

#include <algorithm>
#include <cmath>

#include "engine/grain_render.h"
#include "engine/running.h"
#include "engine/timing.h"

namespace detection {
inline constexpr float kQuietLimit = 0.0003f;  // the noise floor follows only below this
inline constexpr float kThresholdFloor = 0.00025f;
inline constexpr float kFloorFactor = 3.0f;
inline constexpr float kOnsetFactor = 1.5f;  // after silence a take must rise this far above
}  // namespace detection

// Returns whether the envelope is above the threshold in effect.
[[gnu::always_inline]] inline bool Morrowvane::detectFrame(Running& r, Block& block, const FrameConstants& c, float left,
                                    float right) {
    using namespace detection;
    const float m = std::max(std::fabs(left), std::fabs(right));
    r.inputPeak = std::max(r.inputPeak, m);
    r.envelope = std::max(m, r.envelope * c.envelopeDecay);
    if (r.envelope < kQuietLimit) r.noiseFloor += (r.envelope - r.noiseFloor) * c.floorCoefficient;
    const float threshold = std::max(kFloorFactor * r.noiseFloor, kThresholdFloor);
    const bool gapOpen = r.takeStart < 0 || r.frame - r.lastSignal > block.minGapFrames;
    const float thresholdInEffect = gapOpen ? kOnsetFactor * threshold : threshold;
    const bool loud = r.envelope > thresholdInEffect;

    if (gapOpen && loud) {
        storeRunning(r, block);
        startTake(block);
        r = loadRunning(block);
    }
    return loud;
}

// The processed pair before gate and crossfade are applied is mixed into the
// returned output pair.
template <bool Live, bool Gate>
[[gnu::always_inline]] inline StereoFrame Morrowvane::outputFrame(Running& r, Block& block, const FrameConstants& c, float left,
                                           float right, float dryLeft, float dryRight) {
    // Read offset of new grains; needed only when a grain starts.
    const auto lfoOffset = [&] { return morrowvane::lfoOffsetAt(block.lfoDepth, r.beatPhase); };

    // Live is block.liveActive, Gate is a gate division other than "Off"; the
    // frame loop empties liveGrains when the live path is off.
    StereoFrame wet{left, right};
    if constexpr (Live) {
        // Keeps new grains off history not yet written since the last reset.
        if (c.liveStartAfter < static_cast<double>(r.frame))
            wet = grains::render(
                liveGrains, grains::LiveFrames{c.history}, c.ringLength, grainWindow, block.grainLength,
                block.pitchRatio, [&] { return lfoOffset() + (r.historyWriteIndex - block.liveDelay); }, left,
                right);
    }

    if (r.loopFrames != 0) {
        const StereoFrame fallback = r.useResizeFallback ? c.resizeFallback : wet;
        r.take.preservedBelow = grains::TakeFrames::preservedBelowAt(r.frame, r.retainedStart, c.ringLength);
        // Centres each new grain, at its window peak, on where the play head is by then.
        const auto start = [&] {
            return lfoOffset() + r.loopFrames * (r.loopPhase + block.grainHalf * block.loopRate) -
                   block.grainHalf * block.pitchRatio;
        };
        const StereoFrame loop = grains::render(takeGrains, r.take, r.loopFrames, grainWindow, block.grainLength,
                                                block.pitchRatio, start, fallback.left, fallback.right);
        r.lastLoopOut = loop;
        if (c.armed)
            r.loopGain += (1.0f - r.loopGain) * c.smoothing;
        else
            r.loopGain = std::max(r.loopGain - c.releaseStep, 0.0f);
        wet.left += r.loopGain * (loop.left - wet.left);
        wet.right += r.loopGain * (loop.right - wet.right);
        r.loopPhase += block.loopRate;
        if (r.loopPhase >= 1.0) r.loopPhase -= 1.0;
        if (!c.armed && r.loopGain == 0.0f) {
            storeRunning(r, block);
            endRelease(block);
            r = loadRunning(block);
        }
    }

    // Opens over gateRamp, closes over gateRamp ending at 55 % of the cycle.
    float gate = 1.0f;
    if constexpr (Gate)
        gate = static_cast<float>(
            std::clamp(std::min(r.gatePhase, 0.55 - r.gatePhase) / block.gateRamp, 0.0, 1.0));

    // Once wetMix has snapped to its target the step would give the target
    // again, bit for bit (it is never -0), so it is skipped.
    const float target = Live || r.loopFrames != 0 ? 1.0f : 0.0f;
    if (r.wetMix != target) {
        const float w = r.wetMix + (target - r.wetMix) * c.smoothing;
        r.wetMix = std::fabs(target - w) < 0.00001f ? target : w;
    }

    // The dry term is the host's input as it came, unsanitised.
    return StereoFrame{r.wetMix * (gate * wet.left) + (1.0f - r.wetMix) * dryLeft,
                       r.wetMix * (gate * wet.right) + (1.0f - r.wetMix) * dryRight};
}
