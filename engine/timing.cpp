/*
 * Reduces the host's tempo and position to bounded values and converts beats to ring frames or a
 * gate phase, keeping no state between calls.
 */
#include "engine/timing.h"

#include <algorithm>
#include <cmath>

namespace morrowvane {

double blockTempo(const zrn::ProcessContext& context) {
    if (!context.tempoValid || !std::isfinite(context.tempo)) return 120.0;
    return std::clamp(context.tempo, 30.0, 300.0);
}

double barPhase(const zrn::ProcessContext& context, double running) {
    if (!context.isPlaying || !context.ppqPositionValid || !std::isfinite(context.ppqPosition))
        return running;
    const double ppq = context.ppqPosition;
    // Floor, unlike fmod, also wraps negative positions upward: -1 becomes -1 + 4 = 3.
    return ppq - 4.0 * std::floor(ppq / 4.0);
}

std::int32_t grabFrames(std::int32_t grabIndex, double beatsPerFrame, std::int32_t ringFrames) {
    const double beats = kGrabChoices[grabIndex].beats;
    if (beats == 0.0) return 0;
    const double frames = beats / beatsPerFrame;
    if (frames < 2.0) return 2;
    // Capped while still a double, so the cast cannot overflow; a 1000-frame ring yields at most
    // 998.
    return static_cast<std::int32_t>(std::round(std::min(frames, static_cast<double>(ringFrames - 2))));
}

double gatePhaseAt(double beatPhase, double gateBeats) {
    const double q = beatPhase / gateBeats;
    return q - std::floor(q);
}

}  // namespace morrowvane
