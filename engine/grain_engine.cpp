#include "engine/grain_engine.h"

#include <cmath>

#include "engine/grain_render.h"

void fillGrainWindow(float (&window)[kGrainWindowSize]) noexcept {
    // 6.28318530718 exactly, not full-precision 2 pi: every build must shape
    // grains with the same bits. 0.001953125 is 1/512.
    for (std::int32_t k = 0; k < kGrainWindowSize; ++k)
        window[k] = static_cast<float>(0.5 - 0.5 * std::cos(k * 6.28318530718 * 0.001953125));
}

StereoFrame renderGrains(GrainVoiceTable& table, const GrainSource& source, bool fromTake,
                         std::int32_t grainLength, double increment, double startPosition,
                         float fallbackLeft, float fallbackRight) noexcept {
    const auto start = [startPosition] { return startPosition; };
    if (fromTake) {
        const grains::TakeFrames frames(source.history, source.preserve, source.ringFrames, source.frame,
                                        source.retainedStart);
        return grains::render(table, frames, source.loopFrames, source.window, grainLength, increment, start,
                              fallbackLeft, fallbackRight);
    }
    return grains::render(table, grains::LiveFrames{source.history}, source.ringFrames, source.window,
                          grainLength, increment, start, fallbackLeft, fallbackRight);
}
