/*
 * Writes a plug-in description to a stream in one of four shapes: a scanner's record or a port
 * listing, each as text or as JSON. printInfo picks the shape from the description's listing and
 * the caller's flag; the printers only read the description and keep nothing between calls. The
 * text printers write straight to the stream as they go, while the JSON printers build a whole
 * document and hand it to writeJson. A field meant for both notations therefore has to be added in
 * two places.
 */
#include "tools/core/info_printer.h"

#include <iomanip>
#include <ostream>

#include "tools/core/json_output.h"

namespace hosttool {

namespace {

// Puts the separator before every item but the first: "a" and "b" give "a, b", and an empty list
// gives an empty string.
std::string joined(const std::vector<std::string>& items, const char* separator = ", ") {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) text += (i ? separator : "") + items[i];
    return text;
}

// Only the sign counts: 1 gives yes, -1 gives no and 0 gives don't know. The JSON record writes
// the number itself instead.
const char* answerWord(std::int64_t answer) { return answer > 0 ? "yes" : answer < 0 ? "no" : "don't know"; }

// A scanner's record: the plug-in's identity and abilities, then its
// parameters with their current values, then its programs.
void printScannerText(const PluginDescription& d, std::ostream& out) {
    out << (d.name.empty() ? "(no name)" : d.name) << "\n";
    out << "  file         " << d.file << "\n";
    out << "  vendor       " << d.vendor << "\n";
    out << "  product      " << d.product << " (vendor version " << d.vendorVersion << ")\n";
    out << "  unique id    '" << d.id << "' (" << d.idNumber << "), version " << d.version << ", VST "
        << d.formatVersion << "\n";
    out << "  category     " << d.category << " (" << d.categoryNumber << ")\n";
    out << "  flags        " << d.flags.bits << ": " << joined(d.flags.names) << "\n";
    out << "  audio        " << d.numInputs << " in, " << d.numOutputs << " out; latency " << d.latency
        << " frames, tail " << d.tail << " frames\n";
    // An empty list prints no line at all. The headings passed in carry their own padding, 13
    // characters each, which keeps the labels in the column of the other values.
    const auto printPins = [&](const char* what, const std::vector<DescribedPin>& pins) {
        if (pins.empty()) return;
        std::vector<std::string> labels;
        for (const DescribedPin& p : pins) labels.push_back(p.label + (p.stereoPair ? " (stereo pair)" : ""));
        out << "  " << what << joined(labels) << "\n";
    };
    printPins("inputs       ", d.inputs);
    printPins("outputs      ", d.outputs);
    out << "  MIDI         " << d.midiInputChannels << " channels in, " << d.midiOutputChannels << " out\n";
    std::vector<std::string> answers;
    for (const auto& [question, answer] : d.capabilities) answers.push_back(question + ": " + answerWord(answer));
    out << "  can do       " << joined(answers) << "\n";
    out << "parameters (" << d.parameters.size() << ")\n";
    for (const DescribedParameter& p : d.parameters) {
        // The width holds for the next item only, so just the index is padded: 7 takes three
        // columns, while 1000 is written in full and pushes its line right.
        out << "  " << std::setw(3) << p.index << "  " << p.name << " = " << p.display;
        if (!p.unit.empty()) out << " " << p.unit;
        // Four decimals, so 0.5 reads [0.5000]. defaultfloat then ends the fixed notation, which
        // would otherwise stay on the caller's stream.
        out << "  [" << std::fixed << std::setprecision(4) << p.value << std::defaultfloat << "]";
        std::vector<std::string> notes;
        if (p.automatable) notes.push_back("automatable");
        // Properties are optional and must be tested before they are read; without them only the
        // automatable note can appear.
        if (p.properties) {
            for (const std::string& f : p.properties->flags.names) notes.push_back(f);
            // Bounds of 0 and 10 become the note 0..10.
            if (p.properties->integerRange)
                notes.push_back(std::to_string(p.properties->minInteger) + ".." +
                                std::to_string(p.properties->maxInteger));
            if (!p.properties->category.empty()) notes.push_back("category " + p.properties->category);
        }
        if (!notes.empty()) out << "  " << joined(notes);
        out << "\n";
        if (!p.choices.empty()) {
            std::vector<std::string> shown;
            for (const DescribedChoice& c : p.choices) shown.push_back(c.label);
            out << "       choices: " << joined(shown, " | ") << "\n";
        }
    }
    out << "programs (" << d.programs.size() << ")\n";
    // Programs are numbered from 0, and currentProgram is compared with that number. One that lies
    // outside the list marks no line.
    for (std::size_t i = 0; i < d.programs.size(); ++i)
        out << "  " << std::setw(3) << i << "  " << d.programs[i]
            << (static_cast<std::int64_t>(i) == d.currentProgram ? "  (current)" : "") << "\n";
}

void printScannerJson(const PluginDescription& d, std::ostream& out) {
    const auto pins = [](const std::vector<DescribedPin>& list) {
        // Starting from an array matters for an empty list: it prints as [], where a default Json
        // would print as null.
        Json array = Json::array();
        for (const DescribedPin& p : list)
            array.push_back({{"label", p.label}, {"shortLabel", p.shortLabel}, {"flags", p.flags}});
        return array;
    };
    Json j = {{"file", d.file},
              {"name", d.name},
              {"vendor", d.vendor},
              {"product", d.product},
              {"vendorVersion", d.vendorVersion},
              {"uniqueId", d.id},
              {"uniqueIdNumber", d.idNumber},
              {"version", d.version},
              {"vstVersion", d.formatVersion},
              {"category", d.category},
              {"categoryNumber", d.categoryNumber},
              {"flags", d.flags.bits},
              {"flagNames", d.flags.names},
              {"numInputs", d.numInputs},
              {"numOutputs", d.numOutputs},
              {"initialDelay", d.latency},
              {"tailSize", d.tail},
              {"midiInputChannels", d.midiInputChannels},
              {"midiOutputChannels", d.midiOutputChannels},
              {"inputs", pins(d.inputs)},
              {"outputs", pins(d.outputs)}};
    // canDo refers into j, and ordered_json keeps its members in a vector, so adding another key
    // to j may move them and leave the reference dangling. Each such reference is filled
    // completely before the next key goes in: canDo before parameters, parameters before programs.
    Json& canDo = j["canDo"] = Json::object();
    for (const auto& [question, answer] : d.capabilities) canDo[question] = answer;
    Json& parameters = j["parameters"] = Json::array();
    for (const DescribedParameter& p : d.parameters) {
        Json parameter = {{"index", p.index},     {"name", p.name},   {"unit", p.unit},
                          {"display", p.display}, {"value", nineDigits(p.value)}, {"automatable", p.automatable}};
        // The key is absent when there are no properties. When there are, both integer bounds are
        // written whatever integerRange says, unlike in the text.
        if (p.properties)
            parameter["properties"] = {{"flags", p.properties->flags.bits},
                                       {"flagNames", p.properties->flags.names},
                                       {"minInteger", p.properties->minInteger},
                                       {"maxInteger", p.properties->maxInteger},
                                       {"categoryLabel", p.properties->category}};
        // Labels only, and no choices key for a parameter without any. The reference into
        // parameter is finished with before parameter is moved away below.
        if (!p.choices.empty()) {
            Json& choices = parameter["choices"] = Json::array();
            for (const DescribedChoice& c : p.choices) choices.push_back(c.label);
        }
        parameters.push_back(std::move(parameter));
    }
    j["programs"] = d.programs;
    j["currentProgram"] = d.currentProgram;
    writeJson(j, out);
}

// A bundle's listing: every port with its kind, the control inputs' ranges
// and labelled values, then the presets.
void printPortsText(const PluginDescription& d, std::ostream& out) {
    out << "name: " << d.name << "\n";
    out << "uri: " << d.id << "\n";
    out << "format: " << d.format << "\n";
    out << "ports: " << d.parameters.size() << "\n";
    for (const DescribedParameter& p : d.parameters) {
        out << "  " << p.index << " " << p.symbol << " (" << p.kind << ") '" << p.name << "'";
        // A port without a range ends its line after the name. The numbers go out at the stream's
        // own precision, by default six significant digits: 44100.125 reads 44100.1 here but
        // 44100.125 in the JSON.
        if (p.range)
            out << " " << p.range->minimum << " .. " << p.range->maximum << ", default " << p.range->defaultValue
                << (p.range->integer ? ", integer" : "") << (p.range->toggled ? ", toggled" : "");
        out << "\n";
        // Choices are listed whether or not the port has a range; the JSON lists them only with
        // one.
        for (const DescribedChoice& c : p.choices) out << "      " << c.value << " = " << c.label << "\n";
    }
    out << "presets: " << d.programs.size() << "\n";
    for (std::size_t i = 0; i < d.programs.size(); ++i) out << "  " << i << " " << d.programs[i] << "\n";
}

void printPortsJson(const PluginDescription& d, std::ostream& out) {
    Json json;
    json["format"] = d.format;
    json["name"] = d.name;
    json["uri"] = d.id;
    // Built apart from json and copied in at the end, so no reference into the document has to
    // outlive an added key.
    Json ports = Json::array();
    for (const DescribedParameter& p : d.parameters) {
        Json port;
        port["index"] = p.index;
        port["symbol"] = p.symbol;
        port["name"] = p.name;
        port["kind"] = p.kind;
        // A port without a range has none of the six keys set here, so a reader must test for
        // them.
        if (p.range) {
            port["minimum"] = nineDigits(p.range->minimum);
            port["maximum"] = nineDigits(p.range->maximum);
            port["default"] = nineDigits(p.range->defaultValue);
            port["integer"] = p.range->integer;
            port["toggled"] = p.range->toggled;
            // Unlike the scanner's choices, scalePoints is present even when empty, as [], and
            // keeps the value beside each label.
            Json points = Json::array();
            for (const DescribedChoice& c : p.choices)
                points.push_back(Json{{"value", nineDigits(c.value)}, {"label", c.label}});
            port["scalePoints"] = points;
        }
        ports.push_back(port);
    }
    json["ports"] = ports;
    json["presets"] = d.programs;
    writeJson(json, out);
}

}  // namespace

// The listing decides, not the format's name: Ports gets the port printers, any other listing the
// scanner ones.
void printInfo(const PluginDescription& description, std::ostream& out, bool json) {
    const bool ports = description.listing == PluginDescription::Listing::Ports;
    if (json) ports ? printPortsJson(description, out) : printScannerJson(description, out);
    else ports ? printPortsText(description, out) : printScannerText(description, out);
}

}  // namespace hosttool
