/*
 * Turns one assignment into a parameter index and a normalised value by asking the loaded plug-in.
 * resolve finds the parameter first, then tries its routes in a fixed order: a value given as
 * normalised, the plug-in's own text parser, the displays of a stepped parameter, and last a
 * search for a displayed number. The later routes move the live parameter to see what it shows, so
 * each puts the old value back. What no route can settle ends in fail with a usage message, and
 * the code counts on fail not returning.
 */
#include "tools/vst/automation.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "tools/core/host_error.h"
#include "tools/core/text.h"
#include "tools/vst/parameter_steps.h"
#include "tools/vst/plugin_library.h"

namespace hosttool {

namespace {

// An exact name wins over a name in another letter case, and both win over an index, so "3" finds
// a parameter named "3" before the one at index 3. When several share the exact name, the lowest
// index is taken.
int findParameter(Plugin& plugin, const Assignment& assignment) {
    const std::string& name = assignment.parameter;
    std::vector<int> caseless;
    for (int i = 0; i < plugin.numParams(); ++i) {
        const std::string candidate = plugin.text(effGetParamName, i);
        if (candidate == name) return i;
        if (equalIgnoringCase(candidate, name)) caseless.push_back(i);
    }
    if (caseless.size() == 1) return caseless[0];
    if (caseless.size() > 1)
        fail(ExitCode::Usage, "'" + assignment.text + "': several parameters are called '" + name +
                                  "' in some letter case; use the exact name or the index");
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) {
        // More than six digits become -1 without a conversion, so std::stol can't overflow and
        // throw. Leading zeros count too: "0000012" is refused although it means 12.
        const long index = name.size() > 6 ? -1 : std::stol(name);
        if (index >= 0 && index < plugin.numParams()) return static_cast<int>(index);
        fail(ExitCode::Usage, "'" + assignment.text + "': there is no parameter " + name + " (the plug-in has " +
                                  std::to_string(plugin.numParams()) + ")");
    }
    fail(ExitCode::Usage, "'" + assignment.text + "': the plug-in has no parameter '" + name +
                              "' (it has " + parameterList(plugin) + ")");
}

// Whether a number asked for (its leading number: "99" of "99 st") is the
// one the plug-in then shows, to the display's rounding. Texts that are no
// number ("Off", "2 bars" against "2 bars") always match.
bool showsAskedNumber(const std::string& asked, const std::string& shown) {
    char* end = nullptr;
    const double want = std::strtod(asked.c_str(), &end);
    if (end == asked.c_str() || !std::isfinite(want)) return true;
    const std::string display = trimmed(shown);
    char* shownEnd = nullptr;
    const double got = std::strtod(display.c_str(), &shownEnd);
    // A display without a leading number can't contradict the request, so it counts as a match and
    // raises no message.
    if (shownEnd == display.c_str() || !std::isfinite(got)) return true;
    // The tolerance is one percent of the number asked for, but at least 0.051. Asked 1000 and
    // shown 1009 match (9 against 10), asked 0.53 and shown 0.5 match (0.03 against 0.051), asked
    // 99 and shown 24 don't.
    return std::fabs(got - want) <= std::max(0.01 * std::fabs(want), 0.051);
}

}  // namespace

std::string parameterList(Plugin& plugin) {
    if (plugin.numParams() == 0) return "none";
    std::string list;
    // Long lists stop after 40 entries to keep the message readable: with 41 parameters, 0 to 39
    // are named and ", ..." follows.
    const int shown = std::min(plugin.numParams(), 40);
    for (int i = 0; i < shown; ++i) {
        if (i > 0) list += ", ";
        list += std::to_string(i) + " '" + plugin.text(effGetParamName, i) + "'";
    }
    if (shown < plugin.numParams()) list += ", ...";
    return list;
}

ResolvedChange resolve(Plugin& plugin, const Assignment& assignment, std::string* outOfRange) {
    ResolvedChange change;
    change.index = findParameter(plugin, assignment);
    if (assignment.normalised) {
        // This route leaves the plug-in untouched and does no clamping; Plugin::setParameter
        // limits the value when it is sent.
        change.value = assignment.normalisedValue;
        return change;
    }
    const float before = plugin.parameter(change.index);
    // The plug-in gets a writable copy, because dispatch takes a plain void pointer and the
    // assignment is const.
    std::string text = assignment.value;
    const VstIntPtr accepted = plugin.dispatch(effString2Parameter, change.index, 0, text.data());
    const float after = plugin.parameter(change.index);
    // The display belongs to the value the parser has just applied, so it must be read before the
    // old value goes back.
    const std::string shown = plugin.text(effGetParamDisplay, change.index);
    plugin.setParameter(change.index, before);
    if (accepted != 0 && std::isfinite(after)) {
        change.value = std::clamp(after, 0.0f, 1.0f);
        // The text is written only on a mismatch and otherwise left as it was, so a caller should
        // pass in an empty string to tell the two apart.
        if (outOfRange != nullptr && !showsAskedNumber(assignment.value, shown)) {
            std::string label = plugin.text(effGetParamLabel, change.index);
            *outOfRange = "'" + assignment.text + "' is outside the range of '" +
                          plugin.text(effGetParamName, change.index) + "'; using " + trimmed(shown) +
                          (label.empty() ? "" : " " + label);
        }
        return change;
    }
    // Plug-ins that parse no text still show their steps: match those.
    const std::vector<ParameterStep> steps = parameterSteps(plugin, change.index);
    for (const ParameterStep& step : steps) {
        // The match is exact, including letter case and spaces, and the first of several equal
        // displays wins.
        if (step.display == assignment.value) {
            change.value = step.value;
            return change;
        }
    }
    char* end = nullptr;
    const double number = std::strtod(assignment.value.c_str(), &end);
    // Only a parameter without steps is searched by number; a stepped one whose displays don't
    // match is refused, not rounded to a neighbour. Only the leading number counts, so "440 Hz"
    // looks for 440.
    if (steps.empty() && end != assignment.value.c_str() && std::isfinite(number)) {
        if (const std::optional<float> value = valueShowing(plugin, change.index, number)) {
            change.value = *value;
            return change;
        }
    }
    std::string message = "'" + assignment.text + "': the plug-in does not take '" + assignment.value + "' for '" +
                          plugin.text(effGetParamName, change.index) + "'";
    if (!steps.empty()) {
        message += " (it shows";
        for (std::size_t i = 0; i < steps.size(); ++i) message += (i ? ", '" : " '") + steps[i].display + "'";
        message += ")";
    }
    fail(ExitCode::Usage, message + "; a normalised value is written like 0.5n");
}

}  // namespace hosttool
