// The output stage's out-of-line parts: grains behind a member call, and the
// end of a release. The per-frame stage itself runs inline in the frame loop
// (engine/frame_stages.h).
#include "engine/block.h"
#include "engine/grain_render.h"

StereoFrame Morrowvane::renderGrains(GrainVoiceTable& table, bool fromTake, std::int32_t ringLength,
                                     std::int32_t grainLength, double increment, double startPosition,
                                     float fallbackLeft, float fallbackRight) {
    const GrainSource source{historyRing.data(), preserveRing.data(), ringLength, frame,
                             retainedStart,      loopFrames,          grainWindow};
    return ::renderGrains(table, source, fromTake, grainLength, increment, startPosition, fallbackLeft,
                          fallbackRight);
}

// The loop has faded out after a release.
void Morrowvane::endRelease(const Block& block) {
    loopFrames = 0;
    if (cueState == CueState::Idle) retainedFrames = 0;
    log("released", block);
}
