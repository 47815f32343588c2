// Placeholder until the grain engine lands: the voice tables the engine owns.
#pragma once

#include <cstdint>

struct GrainVoice {
    double position = 0.0;
    double increment = 0.0;
    std::int32_t age = 0;
    std::int32_t length = 0;
    float windowStep = 0.0f;
};

struct GrainVoiceTable {
    GrainVoice voices[32] = {};
    std::int32_t activeCount = 0;
    std::int32_t spawnCountdown = 0;
};

inline constexpr int kGrainWindowSize = 513;
