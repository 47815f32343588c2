// The live path: grains over the history just written, pitch-shifted and
// swung by the LFO, delayed just enough that no grain outruns the writing.
#pragma once

#include <cstdint>

#include "engine/grain_render.h"
#include "engine/history.h"
#include "engine/timing.h"

namespace morrowvane {

// The first of `frames` frames, the history holding `written` frames before
// them, after whose writing it is deeper than `startAfter`: `frames` if none.
// Worked out once per block, so that no frame converts its 64-bit number to
// compare it (a call into the runtime on 32-bit ARM); a search over the same
// comparison, which only ever turns true as frames are written, gives exactly
// the frame that comparing every frame would.
inline std::int32_t firstLiveFrame(double startAfter, std::int64_t written, std::int32_t frames) {
    const auto deep = [&](std::int32_t i) { return startAfter < static_cast<double>(written + i + 1); };
    if (frames <= 0 || deep(0)) return 0;
    if (!deep(frames - 1)) return frames;
    std::int32_t shallow = 0;  // deep(shallow) is false, deep(frames - 1) true
    std::int32_t deepFrom = frames - 1;
    while (deepFrom - shallow > 1) {
        const std::int32_t middle = shallow + (deepFrom - shallow) / 2;
        (deep(middle) ? deepFrom : shallow) = middle;
    }
    return deepFrom;
}

// One frame of the live path for the input `left`, `right` just written into
// slot `writeIndex`; the input itself while the history is not yet `deep`
// enough (see firstLiveFrame).
[[gnu::always_inline]] inline StereoFrame liveFrame(GrainVoiceTable& voices, const RingView& rings,
                                                    const float* window, const GrainSettings& g,
                                                    double liveDelay, bool deep, std::int32_t writeIndex,
                                                    double beatPhase, float left, float right) {
    // Keeps new grains off history not yet written since the last reset.
    StereoFrame wet{left, right};
    if (deep)
        wet = grains::render(
            voices, grains::LiveFrames{rings.history}, rings.length, window, g.grainLength, g.pitchRatio,
            [&g, beatPhase, writeIndex, liveDelay] {
                return morrowvane::lfoOffsetAt(g.lfoDepth, beatPhase) + (writeIndex - liveDelay);
            }, left, right);
    return wet;
}

}  // namespace morrowvane
