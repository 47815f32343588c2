/*
 * Learns how a parameter's displays relate to its values by setting the live parameter and reading
 * back what it shows. parameterSteps walks through the values of a small integer range, while
 * valueShowing bisects a continuous one. Both save the current value first and restore it at the
 * end, but the plug-in does see each trial value in between.
 */
#include "tools/vst/parameter_steps.h"

#include <cmath>
#include <cstdlib>

#include "tools/vst/plugin_library.h"
#include "vst2/vst2.h"

namespace hosttool {

namespace {

constexpr long kMaxSteps = 128;
// Thirty halvings narrow 0..1 to about 1e-9, finer than the spacing of floats near 1.
constexpr int kBisections = 30;

// Leaves the parameter at `value`; the caller restores it. "12.5 dB" gives 12.5, while "Off" and
// "inf" give nothing.
std::optional<double> displayedNumber(Plugin& plugin, int index, float value) {
    plugin.setParameter(index, value);
    const std::string text = plugin.text(effGetParamDisplay, index);
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || !std::isfinite(number)) return std::nullopt;
    return number;
}

}  // namespace

std::vector<ParameterStep> parameterSteps(Plugin& plugin, int index) {
    VstParameterProperties properties{};
    if (plugin.dispatch(effGetParameterProperties, index, 0, &properties) == 0) return {};
    if ((properties.flags & kVstParameterUsesIntegerMinMax) == 0) return {};
    const long span = static_cast<long>(properties.maxInteger) - properties.minInteger;
    // A span of 127 makes 128 steps and is the largest taken; a range with a single value has no
    // steps to offer.
    if (span < 1 || span >= kMaxSteps) return {};
    const float before = plugin.parameter(index);
    std::vector<ParameterStep> steps;
    for (long k = 0; k <= span; ++k) {
        // The steps are spread evenly with both ends included: a range of 0 to 3 gives 0, 1/3, 2/3
        // and 1.
        const float value = static_cast<float>(k) / static_cast<float>(span);
        plugin.setParameter(index, value);
        steps.push_back({value, plugin.text(effGetParamDisplay, index)});
    }
    plugin.setParameter(index, before);
    return steps;
}

std::optional<float> valueShowing(Plugin& plugin, int index, double number) {
    const float before = plugin.parameter(index);
    std::optional<float> found;
    const std::optional<double> low = displayedNumber(plugin, index, 0.0f);
    const std::optional<double> high = displayedNumber(plugin, index, 1.0f);
    // Equal displays at both ends give the search no direction, so nothing is found.
    if (low && high && *low != *high) {
        const bool rising = *high > *low;
        const double bottom = rising ? *low : *high;
        const double top = rising ? *high : *low;
        // Displays are rounded: allow the number to sit a little outside.
        const double slack = (top - bottom) * 1e-6;
        // A number shown at an end gives exactly 0 or 1, not a value the bisection only comes
        // near.
        if (number == *low) {
            found = 0.0f;
        } else if (number == *high) {
            found = 1.0f;
        } else if (number >= bottom - slack && number <= top + slack) {
            // The values that show the number form a range (displays are
            // rounded); its middle is the value the text means.
            const auto edge = [&](bool includeEqual) {
                // edge(false) closes in on where the display reaches the number, edge(true) on
                // where it moves past it. If 0..10 is shown in whole numbers, 5 appears from about
                // 0.45 to 0.55, and the middle is 0.5. A number between two displays puts both
                // edges at the same jump.
                float a = 0.0f, b = 1.0f;
                for (int i = 0; i < kBisections; ++i) {
                    const float middle = 0.5f * (a + b);
                    const std::optional<double> shown = displayedNumber(plugin, index, middle);
                    // A display that is no number gives no direction, so the search settles for
                    // this value.
                    if (!shown) return middle;
                    const bool below = rising ? (*shown < number || (includeEqual && *shown == number))
                                              : (*shown > number || (includeEqual && *shown == number));
                    if (below) a = middle;
                    else b = middle;
                }
                return 0.5f * (a + b);
            };
            found = 0.5f * (edge(false) + edge(true));
        }
    }
    plugin.setParameter(index, before);
    return found;
}

}  // namespace hosttool
