// What --info tells of a plug-in, in no format's records: each adapter fills
// it from its own, and one printer lays it out as text or JSON. The two
// formats have always been listed differently (a scanner's record for VST,
// the bundle's ports for LV2), so the description says which listing it is
// and carries what each shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hosttool {

// Flags as a number and the names of the bits set (unknown ones in hex).
struct DescribedFlags {
    std::int64_t bits = 0;
    std::vector<std::string> names;
};

// An audio input or output the plug-in labels.
struct DescribedPin {
    std::string label;
    std::string shortLabel;
    std::int64_t flags = 0;
    bool stereoPair = false;
};

// A value a parameter may be set to and its label: a step's display (value
// normalised) or a scale point (value in the parameter's own units).
struct DescribedChoice {
    float value = 0.0f;
    std::string label;
};

// What a plug-in says of a parameter beyond its name: its flags, an integer
// range where it uses one, and the category it belongs to.
struct DescribedProperties {
    DescribedFlags flags;
    bool integerRange = false;
    std::int64_t minInteger = 0;
    std::int64_t maxInteger = 0;
    std::string category;
};

struct DescribedRange {
    float minimum = 0.0f;
    float maximum = 1.0f;
    float defaultValue = 0.0f;
    bool integer = false;
    bool toggled = false;
};

// A parameter, or for a listing of ports any port (audio, control, atom).
struct DescribedParameter {
    std::int64_t index = 0;
    std::string symbol;  // a port's symbol
    std::string kind;    // a port's kind ("control in", "audio out", ...)
    std::string name;
    std::string unit;
    std::string display;  // the current value as the plug-in shows it
    float value = 0.0f;   // the current value, normalised
    bool automatable = false;
    std::optional<DescribedProperties> properties;
    std::optional<DescribedRange> range;  // in the parameter's own units
    std::vector<DescribedChoice> choices;
};

struct PluginDescription {
    enum class Listing { Scanner, Ports };
    Listing listing = Listing::Scanner;
    std::string format;  // as the ports listing names it
    std::string file;
    std::string name;
    std::string vendor;
    std::string product;
    std::int64_t vendorVersion = 0;
    std::string id;  // a four-character code or a URI
    std::int64_t idNumber = 0;
    std::int64_t version = 0;
    std::int64_t formatVersion = 0;
    std::string category;
    std::int64_t categoryNumber = 0;
    DescribedFlags flags;
    int numInputs = 0;
    int numOutputs = 0;
    std::int64_t latency = 0;
    std::int64_t tail = 0;
    std::int64_t midiInputChannels = 0;
    std::int64_t midiOutputChannels = 0;
    std::vector<DescribedPin> inputs;  // empty when the plug-in labels none
    std::vector<DescribedPin> outputs;
    // Capability questions and the answers: above 0 yes, below no, 0 unknown.
    std::vector<std::pair<std::string, std::int64_t>> capabilities;
    std::vector<DescribedParameter> parameters;
    std::vector<std::string> programs;  // programs or presets by name
    std::int64_t currentProgram = 0;
};

}  // namespace hosttool
