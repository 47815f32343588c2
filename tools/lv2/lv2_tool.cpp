/*
 * Translates between the host's terms and an LV2 plug-in's port records. An assignment from the
 * user is matched to one control input, then its value is scaled, looked up among the labels or
 * parsed; what cannot be resolved fails as a usage error. The transport's state becomes a bar and
 * beat position, and the port records become a description to list. No state is kept between
 * calls.
 */
#include "tools/lv2/lv2_tool.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "tools/core/host_error.h"
#include "tools/core/render_source.h"
#include "tools/core/text.h"
#include "tools/core/transport.h"
#include "tools/lv2/lv2_plugin.h"

namespace hosttool {

namespace {

// The pointers are to elements of ports(), valid only as long as those are. Their order is the
// numbering that findControl accepts.
std::vector<const Lv2Port*> controlInputs(const Lv2Plugin& plugin) {
    std::vector<const Lv2Port*> controls;
    for (const Lv2Port& p : plugin.ports())
        if (p.kind == Lv2Port::Kind::ControlIn) controls.push_back(&p);
    return controls;
}

// Exact matches over all controls come first, then matches in any case, then a number, so a
// control named "2" wins over the one at index 2.
const Lv2Port& findControl(const Lv2Plugin& plugin, const Assignment& assignment) {
    const std::string& name = assignment.parameter;
    const std::vector<const Lv2Port*> controls = controlInputs(plugin);
    for (const Lv2Port* p : controls)
        if (p->symbol == name || p->name == name) return *p;
    for (const Lv2Port* p : controls)
        if (equalIgnoringCase(p->symbol, name) || equalIgnoringCase(p->name, name)) return *p;
    // At most six digits keeps std::stol in range. The number counts control inputs from 0, not
    // ports: with audio on ports 0 and 1 and controls on 2 and 3, "1" means port 3.
    if (!name.empty() && name.size() <= 6 && name.find_first_not_of("0123456789") == std::string::npos) {
        const auto index = static_cast<std::size_t>(std::stol(name));
        if (index < controls.size()) return *controls[index];
    }
    std::string known;
    for (const Lv2Port* p : controls) known += (known.empty() ? "" : ", ") + p->name;
    fail(ExitCode::Usage, "'" + assignment.text + "': the plug-in has no control '" + name + "' (it has " + known + ")");
}

const char* kindName(Lv2Port::Kind kind) {
    switch (kind) {
        case Lv2Port::Kind::AudioIn: return "audio in";
        case Lv2Port::Kind::AudioOut: return "audio out";
        case Lv2Port::Kind::ControlIn: return "control in";
        case Lv2Port::Kind::ControlOut: return "control out";
        case Lv2Port::Kind::AtomIn: return "atom in";
        case Lv2Port::Kind::Other: break;
    }
    return "other";
}

}  // namespace

Lv2Position positionOf(const TransportState& time) {
    Lv2Position p;
    p.beatsPerMinute = time.tempo;
    p.speed = time.playing ? 1.0 : 0.0;
    p.frame = static_cast<std::int64_t>(time.songFrames);
    p.beatUnit = time.timeSigDenominator > 0 ? time.timeSigDenominator : 4;
    p.beatsPerBar = time.timeSigNumerator > 0 ? time.timeSigNumerator : 4;
    // In 6/8 a beat is 0.5 quarters and a bar is 3. With the bar starting at quarter 6 and the
    // song at quarter 7, this gives bar 2, beat 2.
    const double quartersPerBeat = 4.0 / p.beatUnit;
    const double barQuarters = p.beatsPerBar * quartersPerBeat;
    // Rounded, since a quotient a hair under a whole number would otherwise truncate to the bar
    // before.
    p.bar = static_cast<std::int64_t>(std::llround(time.barStartQuarters / barQuarters));
    p.barBeat = std::max(0.0, (time.songQuarters - time.barStartQuarters) / quartersPerBeat);
    return p;
}

ResolvedChange resolveLv2(const Lv2Plugin& plugin, const Assignment& assignment, std::string* outOfRange) {
    const Lv2Port& port = findControl(plugin, assignment);
    ResolvedChange change;
    change.index = static_cast<int>(port.index);
    if (assignment.normalised) {
        // A normalised 0.5 on a port from 0 to 5 gives 2.5, which an integer port rounds to 3.
        change.value = port.minimum + assignment.normalisedValue * (port.maximum - port.minimum);
        if (port.integer || port.toggled) change.value = std::round(change.value);
        return change;
    }
    // Labels go before numbers, so a label that reads as a number gives its point's value.
    for (const Lv2ScalePoint& point : port.scalePoints)
        if (equalIgnoringCase(point.label, assignment.value)) {
            change.value = point.value;
            return change;
        }
    char* end = nullptr;
    const double value = std::strtod(assignment.value.c_str(), &end);
    // Blanks may follow the number, but "3 dB", "inf" and an empty value are refused.
    if (end == assignment.value.c_str() || !std::isfinite(value) ||
        std::strspn(end, " \t") != std::strlen(end))
        fail(ExitCode::Usage, "'" + assignment.text + "': '" + port.name + "' takes a number in " +
                                  std::to_string(port.minimum) + " .. " + std::to_string(port.maximum) +
                                  (port.scalePoints.empty() ? "" : " or one of its labels"));
    change.value = std::clamp(static_cast<float>(value), port.minimum, port.maximum);
    // Compared as floats, so that narrowing from double is not taken for clamping. The message is
    // written only when the value was clamped: 12 on a port ending at 10 sets 10.
    if (change.value != static_cast<float>(value) && outOfRange != nullptr)
        *outOfRange = "'" + assignment.text + "': '" + port.name + "' ends at " + std::to_string(change.value);
    return change;
}

PluginDescription describeLv2(const Lv2Plugin& plugin) {
    PluginDescription d;
    d.listing = PluginDescription::Listing::Ports;
    d.format = "LV2";
    d.name = plugin.name();
    d.id = plugin.uri();
    for (const Lv2Port& p : plugin.ports()) {
        DescribedParameter port;
        port.index = p.index;
        port.symbol = p.symbol;
        port.kind = kindName(p.kind);
        port.name = p.name;
        // Only control inputs get a range, while the channel counts below come from audio ports
        // alone.
        if (p.kind == Lv2Port::Kind::ControlIn)
            port.range = DescribedRange{p.minimum, p.maximum, p.defaultValue, p.integer, p.toggled};
        for (const Lv2ScalePoint& point : p.scalePoints) port.choices.push_back({point.value, point.label});
        if (p.kind == Lv2Port::Kind::AudioIn) ++d.numInputs;
        if (p.kind == Lv2Port::Kind::AudioOut) ++d.numOutputs;
        d.parameters.push_back(std::move(port));
    }
    d.programs = plugin.presets();
    d.currentProgram = -1;
    return d;
}

}  // namespace hosttool
