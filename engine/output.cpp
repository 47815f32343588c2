// The output stage. Until the grain engine lands only the loop's fade and its
// release run here, so that a released loop ends; the outputs keep what the
// process entry put there.
#include <algorithm>

#include "engine/block.h"

void Morrowvane::renderOutput(const ProcessContext&, Block& block, std::int32_t, float, float, float,
                              float) {
    if (loopFrames != 0) advanceLoop(block);
}

void Morrowvane::advanceLoop(const Block& block) {
    if (armed)
        loopGain += (1.0f - loopGain) * smoothing;
    else
        loopGain = std::max(loopGain - releaseStep, 0.0f);
    loopPhase += block.loopRate;
    if (loopPhase >= 1.0) loopPhase -= 1.0;
    if (!armed && loopGain == 0.0f) {
        loopFrames = 0;
        if (cueState == CueState::Idle) retainedFrames = 0;
        log("released", block);
    }
}
