/*
 * Renders a plug-in's parameter and program tables as three Turtle documents: a manifest, a full
 * description and the presets. The public writers stream straight into the caller's stream and
 * leave checking it for errors to the caller. Text is built in order, with no tree behind it: a
 * helper that adds a property starts with the separator that continues the node already open, so
 * the order of calls decides whether the result parses. Presets name ports by parameter id, the
 * same string the description gives as the port's symbol, so both must be written from the same
 * tables.
 */
#include "lv2/ttl_writer.h"

#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "engine/controls.h"
#include "engine/engine_status.h"
#include "lv2/identity.h"
#include "lv2/port_layout.h"

namespace lv2layer {

namespace {

// Shared by all three documents, though none uses every prefix. Names such as units:s in the
// status port table also rely on it: a prefix used but not declared here makes the document
// unparsable.
const char* const kPrefixes =
    "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix time: <http://lv2plug.in/ns/ext/time#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n";

// A Turtle numeric literal that reads back as exactly this float.
std::string number(float value) {
    char text[32];
    // Whole values keep one decimal, so 3 gives 3.0. The rest get nine significant digits, enough
    // to tell any two floats apart: 0.1f gives 0.100000001.
    if (std::nearbyint(value) == value && std::fabs(value) < 1e7f)
        std::snprintf(text, sizeof text, "%.1f", static_cast<double>(value));
    else
        std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

// A Turtle string literal: quotes, backslashes and every control character
// escaped, so that no name can end the literal early or break its line.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        // Plain char may be signed. Without the cast, the bytes of a UTF-8 name from 0x80 up would
        // be negative, fall below 0x20 and be escaped as control characters.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Listed, automated and saved like every parameter, but never read by the
// engine: they do not change the sound. They stay ports, as sessions and
// presets name them, and hosts are asked not to offer them as controls.
bool changesNothing(std::int32_t index) { return index == morrowvane::kHostSlot || index == morrowvane::kDryWet; }

// Null means the unit has no standard name here and the caller must describe it. The match is
// exact, case included.
const char* standardUnit(const std::string& unit) {
    if (unit == "%") return "units:pc";
    if (unit == "ms") return "units:ms";
    if (unit == "st") return "units:semitone12TET";
    return nullptr;
}

// An empty unit writes nothing, not even the separator. A unit without a standard name is
// described in place: "Hz" becomes label and symbol "Hz" with the render format "%f Hz", where %f
// stands for the value.
void writeUnit(std::ostream& out, const std::string& unit) {
    if (unit.empty()) return;
    if (const char* known = standardUnit(unit)) {
        out << " ;\n        units:unit " << known;
        return;
    }
    out << " ;\n        units:unit [ a units:Unit ; rdfs:label " << quoted(unit) << " ; units:symbol "
        << quoted(unit) << " ; units:render " << quoted("%f " + unit) << " ]";
}

// A label's value is its position in the array, so reordering labels changes what a stored number
// means. The first entry opens the property and later ones extend its list; a count of 0 writes
// nothing.
void writeScalePoints(std::ostream& out, const char* const* labels, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        out << (i == 0 ? " ;\n        lv2:scalePoint " : " ,\n            ") << "[ rdfs:label " << quoted(labels[i])
            << " ; rdf:value " << number(static_cast<float>(i)) << " ]";
}

void writeControlPort(std::ostream& out, const zrn::Parameter& p, std::int32_t parameter) {
    const std::uint32_t index = kFirstParameter + static_cast<std::uint32_t>(parameter);
    const bool isChoice = p.kind == zrn::ParameterKind::Choice;
    const bool isWhole = isChoice || p.kind == zrn::ParameterKind::Stepped || p.kind == zrn::ParameterKind::Toggle;
    // Choices and toggles ignore the table's own range: three choices run from 0 to 2, a toggle
    // from 0 to 1.
    const float minimum = isChoice ? 0.0f : p.kind == zrn::ParameterKind::Toggle ? 0.0f : p.minValue;
    const float maximum = isChoice ? static_cast<float>(p.choiceCount() - 1)
                          : p.kind == zrn::ParameterKind::Toggle ? 1.0f
                                                                  : p.maxValue;
    out << " , [\n        a lv2:InputPort , lv2:ControlPort ;\n"
        << "        lv2:index " << index << " ;\n"
        << "        lv2:symbol " << quoted(p.id) << " ;\n"
        << "        lv2:name " << quoted(p.name) << " ;\n"
        << "        lv2:default " << number(p.defaultValue) << " ;\n"
        << "        lv2:minimum " << number(minimum) << " ;\n"
        << "        lv2:maximum " << number(maximum);
    // Must come before the toggled and enumeration marks, which only append to this property's
    // list. Both kinds count as whole, so the list is always open for them.
    if (isWhole) out << " ;\n        lv2:portProperty lv2:integer";
    if (p.kind == zrn::ParameterKind::Toggle) out << " , lv2:toggled";
    if (isChoice) {
        out << " , lv2:enumeration";
        std::vector<const char*> labels;
        // Borrowed pointers, valid while the parameter's choices stay unchanged.
        for (const std::string& label : p.choices) labels.push_back(label.c_str());
        writeScalePoints(out, labels.data(), labels.size());
    }
    // Repeats the predicate in place of appending, since a continuous parameter has opened no
    // property list.
    if (changesNothing(parameter))
        out << " ;\n        lv2:portProperty pprops:notOnGUI ;\n"
            << "        rdfs:comment \"Kept for saved sessions and presets; does not change the sound.\"";
    writeUnit(out, p.unit);
    out << "\n    ]";
}

void writeStatusPort(std::ostream& out, const StatusPortInfo& port, std::uint32_t index) {
    out << " , [\n        a lv2:OutputPort , lv2:ControlPort ;\n"
        << "        lv2:index " << index << " ;\n"
        << "        lv2:symbol " << quoted(port.symbol) << " ;\n"
        << "        lv2:name " << quoted(port.name) << " ;\n"
        << "        rdfs:comment " << quoted(port.comment) << " ;\n"
        << "        lv2:minimum " << number(port.minimum) << " ;\n"
        << "        lv2:maximum " << number(port.maximum);
    // The state port sends the activity as a number, so the labels must stand in the order of the
    // engine's activity values.
    if (index == kState) {
        out << " ;\n        lv2:portProperty lv2:integer , lv2:enumeration";
        writeScalePoints(out, morrowvane::kActivityLabels, std::size(morrowvane::kActivityLabels));
    }
    // Already a prefixed name, so it goes out unquoted and without the lookup parameter units get.
    if (port.unit != nullptr) out << " ;\n        units:unit " << port.unit;
    out << "\n    ]";
}

// Index 0 gets no leading comma, so that port must be the first written after lv2:port.
void writeAudioPort(std::ostream& out, bool input, std::uint32_t index, const char* symbol, const char* name) {
    out << (index == 0 ? "" : " , ") << "[\n        a lv2:" << (input ? "Input" : "Output")
        << "Port , lv2:AudioPort ;\n        lv2:index " << index << " ;\n        lv2:symbol " << quoted(symbol)
        << " ;\n        lv2:name " << quoted(name) << "\n    ]";
}

// The number is the program's position: reordering programs makes existing preset URIs name
// different presets.
std::string presetUri(std::size_t index) { return std::string(kPresetUriPrefix) + std::to_string(index); }

}  // namespace

void writeManifest(std::ostream& out, const zrn::Plugin& plugin) {
    out << kPrefixes << "<" << kPluginUri << ">\n    a lv2:Plugin ;\n    lv2:binary <" << kBinaryName
        << "> ;\n    rdfs:seeAlso <morrowvane.ttl> .\n";
    for (std::size_t i = 0; i < plugin.programs.size(); ++i)
        out << "\n<" << presetUri(i) << ">\n    a pset:Preset ;\n    lv2:appliesTo <" << kPluginUri
            << "> ;\n    rdfs:seeAlso <presets.ttl> .\n";
}

void writeDescription(std::ostream& out, const zrn::Plugin& plugin) {
    out << kPrefixes << "<" << kPluginUri << ">\n    a lv2:Plugin , doap:Project ;\n"
        << "    doap:name " << quoted(plugin.effectName) << " ;\n"
        << "    doap:license <" << kLicenseUri << "> ;\n"
        << "    doap:maintainer [ foaf:name " << quoted(plugin.vendorName) << " ; foaf:mbox <" << kMaintainerMbox
        << "> ] ;\n"
        // The VST version 1600 is 1.6.0: LV2 has no major version (a new one
        // is a new plug-in URI) and counts the minor and micro ones.
        << "    lv2:minorVersion " << plugin.version / 100 % 10 << " ;\n"
        << "    lv2:microVersion " << plugin.version % 100 << " ;\n"
        << "    rdfs:comment \"No latency: the output is never delayed against the input, so there is no latency port.\" ;\n"
        << "    lv2:requiredFeature urid:map ;\n"
        << "    lv2:optionalFeature lv2:hardRTCapable , opts:options , bufsz:boundedBlockLength ;\n"
        << "    opts:supportedOption bufsz:maxBlockLength , bufsz:nominalBlockLength ;\n"
        << "    lv2:extensionData state:interface ;\n"
        << "    lv2:port ";
    writeAudioPort(out, true, kInputLeft, "in_l", "Input Left");
    writeAudioPort(out, true, kInputRight, "in_r", "Input Right");
    writeAudioPort(out, false, kOutputLeft, "out_l", "Output Left");
    writeAudioPort(out, false, kOutputRight, "out_r", "Output Right");
    // The connection is optional because the transport reader accepts a null sequence and carries
    // its last position forward.
    out << " , [\n        a lv2:InputPort , atom:AtomPort ;\n        atom:bufferType atom:Sequence ;\n"
        << "        atom:supports time:Position ;\n        lv2:designation lv2:control ;\n"
        << "        lv2:portProperty lv2:connectionOptional ;\n"
        << "        lv2:index " << kTransport << " ;\n        lv2:symbol \"control\" ;\n"
        << "        lv2:name \"Control\"\n    ]";
    for (std::int32_t i = 0; i < plugin.parameterCount(); ++i)
        writeControlPort(out, plugin.parameters[static_cast<std::size_t>(i)], i);
    // These indices start from the engine's compile-time parameter count, while the loop above
    // follows the plug-in's table. The two counts must agree, or indices would overlap or leave a
    // gap.
    for (std::size_t i = 0; i < kStatusCount; ++i)
        writeStatusPort(out, kStatusPorts[i], kFirstStatus + static_cast<std::uint32_t>(i));
    out << " .\n";
}

void writePresets(std::ostream& out, const zrn::Plugin& plugin) {
    out << kPrefixes;
    for (std::size_t i = 0; i < plugin.programs.size(); ++i) {
        const zrn::Program& program = plugin.programs[i];
        out << "<" << presetUri(i) << ">\n    a pset:Preset ;\n    lv2:appliesTo <" << kPluginUri
            << "> ;\n    rdfs:label " << quoted(program.name) << " ;\n    lv2:port ";
        for (int p = 0; p < plugin.parameterCount(); ++p) {
            // One slot indexes both tables, unchecked: every program needs a value for each
            // parameter, including those that do not change the sound.
            const auto slot = static_cast<std::size_t>(p);
            out << (p == 0 ? "" : " , ") << "[ lv2:symbol " << quoted(plugin.parameters[slot].id)
                << " ; pset:value " << number(program.values[slot]) << " ]";
        }
        out << " .\n\n";
    }
}

}  // namespace lv2layer
