// The live path: grains over the history just written, pitch-shifted and
// swung by the LFO, delayed just enough that no grain outruns the writing.
#pragma once

#include <cstdint>

#include "engine/grain_render.h"
#include "engine/history.h"
#include "engine/timing.h"

// One frame of the live path for the input `left`, `right` just written into
// slot `writeIndex` as frame number frame - 1; the input itself until the
// history is deeper than `liveStartAfter` frames.
[[gnu::always_inline]] inline StereoFrame liveFrame(GrainVoiceTable& voices, const RingView& rings,
                                                    const float* window, const GrainSettings& g,
                                                    double liveDelay, double liveStartAfter, std::int64_t frame, std::int32_t writeIndex,
                                                    double beatPhase, float left, float right) {
    // Keeps new grains off history not yet written since the last reset.
    StereoFrame wet{left, right};
    if (liveStartAfter < static_cast<double>(frame))
        wet = grains::render(
            voices, grains::LiveFrames{rings.history}, rings.length, window, g.grainLength, g.pitchRatio,
            [&g, beatPhase, writeIndex, liveDelay] {
                return morrowvane::lfoOffsetAt(g.lfoDepth, beatPhase) + (writeIndex - liveDelay);
            }, left, right);
    return wet;
}
