// Parameter changes as the render sends them, whatever the format: resolved
// once (a parameter index and the value the format sets) and placed at a
// frame of the render's timeline.
#pragma once

#include <cstdint>

#include "tools/core/position.h"

namespace hosttool {

class TempoMap;

struct ResolvedChange {
    int index = 0;
    float value = 0.0f;  // normalised for VST, plain units for LV2
};

struct ScheduledChange {
    std::int64_t frame = 0;
    int index = 0;
    float value = 0.0f;
};

// Frame of a position on the render's timeline.
std::int64_t frameOf(const Position& position, const TempoMap& tempo, double barQuarters);

}  // namespace hosttool
