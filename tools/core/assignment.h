// A parameter change as the user writes it, before any plug-in has seen it.
#pragma once

#include <string>

#include "tools/core/position.h"

namespace hosttool {

// "Name=Value": a parameter by name (or index) and a value by display text,
// or a normalised value when written with a trailing n ("0.25n").
struct Assignment {
    std::string parameter;
    std::string value;
    bool normalised = false;
    float normalisedValue = 0.0f;
    std::string text;  // as written, for messages
};

struct TimedAssignment {
    Position at;
    Assignment assignment;
};

}  // namespace hosttool
