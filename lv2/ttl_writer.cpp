/*
 * Serialises a plugin's data as three Turtle documents that refer to one another: the manifest
 * names the plugin and its presets and points to where the details are, the description lists the
 * ports, and the preset document assigns values to those ports. The links hold because the
 * documents share the same URI constants, presetUri and parameter ids. Helpers append fragments to
 * a statement that is still open, and the public function writes the final full stop, so the order
 * of calls decides whether the punctuation parses. No state is kept between calls.
 */
#include "lv2/ttl_writer.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "lv2/identity.h"

namespace lv2layer {

namespace {

// Turtle prefixes apply only within one document, so each of the three writers emits this block
// first. A term whose prefix is not declared here would make the document unparsable.
const char* const kPrefixes =
    "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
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
    // Whole values below ten million keep a decimal point, so 3 becomes 3.0. Others get nine
    // significant digits, enough to restore a float exactly: 0.1f becomes 0.100000001.
    if (std::nearbyint(value) == value && std::fabs(value) < 1e7f)
        std::snprintf(text, sizeof text, "%.1f", static_cast<double>(value));
    else
        std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

// A Turtle string literal.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        // A bare quote would end the literal early and a bare backslash would start an escape, so
        // a"b is written as "a\"b".
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The match is exact and case-sensitive. Null tells writeUnit to define the unit inline instead.
const char* standardUnit(const std::string& unit) {
    if (unit == "%") return "units:pc";
    if (unit == "ms") return "units:ms";
    if (unit == "st") return "units:semitone12TET";
    return nullptr;
}

void writeUnit(std::ostream& out, const std::string& unit) {
    // The separator is written together with the unit, so a parameter without one leaves no
    // dangling semicolon.
    if (unit.empty()) return;
    if (const char* known = standardUnit(unit)) {
        out << " ;\n        units:unit " << known;
        return;
    }
    // A unit such as dB becomes an anonymous node whose render text is "%f dB", where %f is the
    // place for the value.
    out << " ;\n        units:unit [ a units:Unit ; rdfs:label " << quoted(unit) << " ; units:symbol "
        << quoted(unit) << " ; units:render " << quoted("%f " + unit) << " ]";
}

void writeControlPort(std::ostream& out, const zrn::Parameter& p, std::uint32_t index) {
    const bool isChoice = p.kind == zrn::ParameterKind::Choice;
    const bool isWhole = isChoice || p.kind == zrn::ParameterKind::Stepped || p.kind == zrn::ParameterKind::Toggle;
    // Choices and toggles ignore the stored range. With 13 choices the port runs from 0 to 12,
    // matching the scale point values below; a toggle runs from 0 to 1.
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
    // This opens the property list that the toggled and enumeration lines extend with commas, so
    // isWhole must stay true for both of those kinds.
    if (isWhole) out << " ;\n        lv2:portProperty lv2:integer";
    if (p.kind == zrn::ParameterKind::Toggle) out << " , lv2:toggled";
    if (isChoice) {
        out << " , lv2:enumeration";
        for (int i = 0; i < p.choiceCount(); ++i)
            out << (i == 0 ? " ;\n        lv2:scalePoint " : " ,\n            ") << "[ rdfs:label "
                << quoted(p.choices[static_cast<std::size_t>(i)]) << " ; rdf:value " << number(static_cast<float>(i))
                << " ]";
    }
    writeUnit(out, p.unit);
    out << "\n    ]";
}

void writeAudioPort(std::ostream& out, bool input, std::uint32_t index, const char* symbol, const char* name) {
    // Only index 0 goes without a leading comma, so the port with that index has to be written
    // first.
    out << (index == 0 ? "" : " , ") << "[\n        a lv2:" << (input ? "Input" : "Output")
        << "Port , lv2:AudioPort ;\n        lv2:index " << index << " ;\n        lv2:symbol " << quoted(symbol)
        << " ;\n        lv2:name " << quoted(name) << "\n    ]";
}

// The manifest and the preset document both call this with the program's position, which keeps
// their URIs equal. Reordering programs therefore changes which preset a URI names.
std::string presetUri(std::size_t index) { return std::string(kPresetUriPrefix) + std::to_string(index); }

}  // namespace

void writeManifest(std::ostream& out, const zrn::Plugin& plugin) {
    out << kPrefixes << "<" << kPluginUri << ">\n    a lv2:Plugin ;\n    lv2:binary <" << kBinaryName
        << "> ;\n    rdfs:seeAlso <morrowvane.ttl> .\n";
    for (std::size_t i = 0; i < plugin.programs.size(); ++i)
        out << "\n<" << presetUri(i) << ">\n    a pset:Preset ;\n    lv2:appliesTo <" << kPluginUri
            << "> ;\n    rdfs:seeAlso <presets.ttl> .\n";
}

// The version packs two numbers: 1203 gives minor version 12 and micro version 3.
void writeDescription(std::ostream& out, const zrn::Plugin& plugin) {
    out << kPrefixes << "<" << kPluginUri << ">\n    a lv2:Plugin , doap:Project ;\n"
        << "    doap:name " << quoted(plugin.effectName) << " ;\n"
        << "    doap:maintainer [ foaf:name " << quoted(plugin.vendorName) << " ] ;\n"
        << "    lv2:minorVersion " << plugin.version / 100 << " ;\n"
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
    out << " , [\n        a lv2:InputPort , atom:AtomPort ;\n        atom:bufferType atom:Sequence ;\n"
        << "        atom:supports time:Position ;\n        lv2:designation lv2:control ;\n"
        << "        lv2:portProperty lv2:connectionOptional ;\n"
        << "        lv2:index " << kTransport << " ;\n        lv2:symbol \"control\" ;\n"
        << "        lv2:name \"Control\"\n    ]";
    // Parameter i becomes port kFirstParameter + i. LV2 hosts connect ports by index, so this
    // order has to agree with the code that receives the connections.
    for (int i = 0; i < plugin.parameterCount(); ++i)
        writeControlPort(out, plugin.parameters[static_cast<std::size_t>(i)],
                         kFirstParameter + static_cast<std::uint32_t>(i));
    out << " .\n";
}

void writePresets(std::ostream& out, const zrn::Plugin& plugin) {
    out << kPrefixes;
    for (std::size_t i = 0; i < plugin.programs.size(); ++i) {
        const zrn::Program& program = plugin.programs[i];
        out << "<" << presetUri(i) << ">\n    a pset:Preset ;\n    lv2:appliesTo <" << kPluginUri
            << "> ;\n    rdfs:label " << quoted(program.name) << " ;\n    lv2:port ";
        // Values are matched to parameters by position, so each program needs at least
        // parameterCount() values. The port itself is named by symbol, which must equal the one in
        // the description.
        for (int p = 0; p < plugin.parameterCount(); ++p) {
            const auto slot = static_cast<std::size_t>(p);
            out << (p == 0 ? "" : " , ") << "[ lv2:symbol " << quoted(plugin.parameters[slot].id)
                << " ; pset:value " << number(program.values[slot]) << " ]";
        }
        out << " .\n\n";
    }
}

}  // namespace lv2layer
