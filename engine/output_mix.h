// The last stage of a frame: the gate over the processed signal and the
// smoothed crossfade from the dry input to it.
#pragma once

#include <algorithm>
#include <cmath>

#include "engine/stereo_frame.h"
#include "engine/timing.h"

namespace morrowvane {

struct OutputMix {
    float smoothing = 0.0f;  // one-pole step of the 8 ms crossfades
    float wetMix = 0.0f;     // smoothed crossfade from dry input to processed signal
    double gatePhase = 0.0;  // [0, 1) of the gate cycle; 0 and still without the gate

    void prepare(double sampleRate) { smoothing = static_cast<float>(1.0 - std::exp(-1.0 / (sampleRate * 0.008))); }
    void reset() { wetMix = 0.0f; }
    bool operator==(const OutputMix&) const = default;

    // Re-derived from the bar position at every block.
    void alignGate(double beatPhase, double gateBeats) {
        gatePhase = gateBeats != 0.0 ? morrowvane::gatePhaseAt(beatPhase, gateBeats) : 0.0;
    }

    // Opens over `ramp`, closes over `ramp` ending at 55 % of the cycle.
    [[gnu::always_inline]] float gate(double ramp) const {
        return static_cast<float>(std::clamp(std::min(gatePhase, 0.55 - gatePhase) / ramp, 0.0, 1.0));
    }

    // The output frame; `processing` sets the crossfade's target. The dry term
    // is the host's input as it came, unsanitised.
    [[gnu::always_inline]] StereoFrame mix(StereoFrame wet, float gate, bool processing, float dryLeft,
                                           float dryRight) {
        // Once wetMix has snapped to its target the step would give the target
        // again, bit for bit (it is never -0), so it is skipped.
        const float target = processing ? 1.0f : 0.0f;
        if (wetMix != target) {
            const float w = wetMix + (target - wetMix) * smoothing;
            wetMix = std::fabs(target - w) < 0.00001f ? target : w;
        }
        return StereoFrame{wetMix * (gate * wet.left) + (1.0f - wetMix) * dryLeft,
                           wetMix * (gate * wet.right) + (1.0f - wetMix) * dryRight};
    }

    [[gnu::always_inline]] void advanceGate(double gateRate) {
        gatePhase += gateRate;
        if (gatePhase >= 1.0) gatePhase -= 1.0;
    }
};

}  // namespace morrowvane
