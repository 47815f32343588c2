#pragma once

#include <cstdint>

#include "engine/choices.h"

namespace morrowvane {

// Musical position: the bar phase that runs with every frame, and the "Time"
// division the loop keeps while released.
struct BarClock {
    double beatPhase = 0.0;  // [0, 4) quarter notes
    std::int32_t lastTimeIndex = morrowvane::labelIndex(morrowvane::kTimeChoices, "1 bar");  // other than "Release"

    // The remembered division survives a reset.
    void reset() { beatPhase = 0.0; }
    bool operator==(const BarClock&) const = default;
    [[gnu::always_inline]] void advance(double beatsPerFrame) {
        beatPhase += beatsPerFrame;
        if (beatPhase >= 4.0) beatPhase -= 4.0;
    }
};

}  // namespace morrowvane
