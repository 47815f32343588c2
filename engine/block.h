// Values derived once at the start of every block, read by every frame of it
// and never written after.
#pragma once

#include <cstdint>

#include "engine/morrowvane.h"

namespace morrowvane {

struct Morrowvane::Block {
    // Tempo and the choice parameters.
    double bpm = 120.0;
    double beatsPerFrame = 0.0;
    std::int32_t grabIndex = 0;
    std::int32_t requestedFrames = 0;  // 0 for "Full"
    std::int32_t timeIndex = 0;        // 0 = "Release"
    double timeBeats = 0.0;
    double loopRate = 0.0;  // fraction of the loop passed per frame
    std::int32_t gateIndex = 0;
    double gateBeats = 0.0;  // 0 = gate off
    double gateRate = 0.0;

    // Grains and output.
    GrainSettings grains;
    bool liveActive = false;
    double liveDelay = 0.0;
    double gateRamp = 0.0;

    // Take detection, in frames.
    std::int32_t minGapFrames = 0;
    std::int32_t endGapFrames = 0;
    std::int32_t maxTakeFrames = 0;
    std::int32_t cueDelayFrames = 0;

    // Copied into every logged event.
    bool playing = false;
    bool cycling = false;
    double cycleBeats = 0.0;
    double rawTime = 0.0;
    double rawGrab = 0.0;
};

}  // namespace morrowvane
