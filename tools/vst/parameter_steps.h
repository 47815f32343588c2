// The display texts of a stepped parameter, found by setting each step and
// asking for its display, as a host's parameter menu does.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace hosttool {

class Plugin;

struct ParameterStep {
    float value;  // normalised
    std::string display;
};

// Empty unless the plug-in describes the parameter with an integer range of
// at most 128 steps. The parameter keeps its value.
std::vector<ParameterStep> parameterSteps(Plugin& plugin, int index);

// For plug-ins that parse no text: the normalised value whose display shows
// `number`, found by bisection over displays that rise or fall with the
// value. None when the displays are not numbers or do not reach it. The
// parameter keeps its value.
std::optional<float> valueShowing(Plugin& plugin, int index, double number);

}  // namespace hosttool
