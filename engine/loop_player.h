// The loop: grains over the retained take, played through the loop's length in
// the "Time" division, faded in over the live path while armed and out after a
// release. Its voices live in the engine's take table, outside the state the
// frame loop copies.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/grain_render.h"
#include "engine/history.h"
#include "engine/retained_take.h"
#include "engine/stereo_lanes.h"
#include "engine/timing.h"

namespace morrowvane {

struct LoopPlayer {
    float releaseStep = 0.0f;            // loop gain lost per frame after a release
    std::int32_t loopFrames = 0;         // 0 = the loop path is silent
    double loopPhase = 0.0;              // [0, 1) of the loop
    float loopGain = 0.0f;               // fade of the loop over the live path
    StereoFrame lastLoopOut;
    StereoFrame resizeFallback;
    bool useResizeFallback = false;
    grains::TakeFrames take;             // where the take's frames are read

    void prepare(double sampleRate) { releaseStep = static_cast<float>(1.0 / std::max(sampleRate * 0.012, 1.0)); }
    void reset() {
        loopFrames = 0;
        loopPhase = 0.0;
        loopGain = 0.0f;
        lastLoopOut = {};
        resizeFallback = {};
        useResizeFallback = false;
    }
    bool operator==(const LoopPlayer&) const = default;

    bool playing() const { return loopFrames != 0; }
    // Offset of the play head into the take, in frames.
    double playHead() const { return loopPhase * loopFrames; }

    // Plays the first `frames` of `retained`, in the rings it lies in, from its
    // start, faded in from silence.
    void start(const RingView& rings, const RetainedTake& retained, std::int32_t frames, GrainVoiceTable& voices) {
        take = grains::TakeFrames(rings.history, rings.preserve, rings.length, retained.retainedStart);
        loopFrames = frames;
        loopPhase = 0.0;
        loopGain = 0.0f;
        useResizeFallback = false;
        voices = {};
    }

    // Silent at once, without a fade.
    void stop() { loopFrames = 0; }

    // A new length keeps the play position in frames. Until the new grains
    // weigh in, the last loop frame fills in for them, so the resize does not
    // drop to the live path.
    void resize(std::int32_t frames, GrainVoiceTable& voices) {
        const double p = playHead();
        loopFrames = frames;
        loopPhase = (p - frames * std::floor(p / frames)) / frames;
        resizeFallback = lastLoopOut;
        useResizeFallback = true;
        voices = {};
    }

    // One frame while playing, the take's preserved boundary already moved on
    // to the frames written: the live frame `wet` with the loop faded over it.
    [[gnu::always_inline]] StereoFrame play(GrainVoiceTable& voices, const float* window, const GrainSettings& g,
                                            double loopRate, double beatPhase, bool armed, float smoothing,
                                            StereoFrame wet) {
        const StereoFrame fallback = useResizeFallback ? resizeFallback : wet;
        // Centres each new grain, at its window peak, on where the play head is
        // by then. Captured by value, and the phase moved on before the render,
        // which never reads it (why: BENCHMARKS.md, "How the code is shaped
        // for the compiler").
        const double phase = loopPhase;
        loopPhase += loopRate;
        if (loopPhase >= 1.0) loopPhase -= 1.0;
        const auto startPosition = [&g, beatPhase, loopRate, loopFrames = loopFrames, loopPhase = phase] {
            return morrowvane::lfoOffsetAt(g.lfoDepth, beatPhase) + loopFrames * (loopPhase + g.grainHalf * loopRate) -
                   g.grainHalf * g.pitchRatio;
        };
        const StereoLanes lanes = grains::renderTakeLanes(voices, take, loopFrames, window, g.grainLength,
                                                          g.pitchRatio, startPosition, fallback.left, fallback.right);
        // Kept as the lanes came.
        storeLanes(lastLoopOut, lanes);
        const StereoFrame loop = frameOf(lanes);
        if (armed)
            loopGain += (1.0f - loopGain) * smoothing;
        else
            loopGain = std::max(loopGain - releaseStep, 0.0f);
        wet.left += loopGain * (loop.left - wet.left);
        wet.right += loopGain * (loop.right - wet.right);
        return wet;
    }

    float gain() const { return loopGain; }
    bool fadedOut() const { return loopGain == 0.0f; }
};

}  // namespace morrowvane
