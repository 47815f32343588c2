/*
 * Asks a loaded plug-in what a host's scanner would ask and turns the answers into the general
 * plug-in description. collectInfo does all the talking, with pins and programNames as helpers,
 * and fills a PluginInfo with raw answers. describe then works from that record alone and never
 * calls the plug-in. Collecting can move parameters and select programs for a while, so the order
 * of its queries matters.
 */
#include "tools/vst/plugin_info.h"

#include <cstring>
#include <sstream>

#include "tools/vst/plugin_library.h"
#include "tools/vst/presets.h"

namespace hosttool {

namespace {

// The capability questions a scanner asks.
const char* const kPluginCanDo[] = {"receiveVstTimeInfo", "receiveVstEvents", "receiveVstMidiEvent",
                                    "sendVstEvents",      "sendVstMidiEvent", "bypass",
                                    "offline",            "noRealTime",       "midiProgramNames"};

// One row of a flag table; the order of the rows is the order in which flagNames lists the names.
struct FlagName {
    VstInt32 bit;
    const char* name;
};
const FlagName kEffectFlags[] = {{effFlagsHasEditor, "editor"},
                                 {effFlagsCanReplacing, "replacing"},
                                 {effFlagsProgramChunks, "program chunks"},
                                 {effFlagsIsSynth, "synth"},
                                 {effFlagsNoSoundInStop, "no sound in stop"},
                                 {effFlagsCanDoubleReplacing, "double replacing"}};
const FlagName kParameterFlags[] = {{kVstParameterIsSwitch, "switch"},
                                    {kVstParameterUsesIntegerMinMax, "integer range"},
                                    {kVstParameterUsesFloatStep, "float steps"},
                                    {kVstParameterUsesIntStep, "integer steps"},
                                    {kVstParameterSupportsDisplayIndex, "display index"},
                                    {kVstParameterSupportsDisplayCategory, "category"},
                                    {kVstParameterCanRamp, "can ramp"}};

// Names the set bits in table order and gathers the bits no row names into one hexadecimal entry,
// so nothing is lost. Two such bits 0x2 and 0x400 come out as "0x402".
template <std::size_t N>
std::vector<std::string> flagNames(VstInt32 flags, const FlagName (&table)[N]) {
    std::vector<std::string> names;
    VstInt32 known = 0;
    for (const FlagName& f : table) {
        known |= f.bit;
        if (flags & f.bit) names.push_back(f.name);
    }
    if (flags & ~known) {
        std::ostringstream other;
        other << "0x" << std::hex << (flags & ~known);
        names.push_back(other.str());
    }
    return names;
}

// A fixed-size text field of a record, cut at its terminator or its end.
template <std::size_t N>
std::string field(const char (&text)[N]) {
    // A plug-in may fill the whole array and leave no terminator; strnlen stops at N, so an 8-byte
    // field filled to the end gives 8 characters.
    return std::string(text, strnlen(text, N));
}

// All or nothing: when the plug-in refuses one pin, the ones already read are dropped too, so a
// list that isn't empty has an entry for each pin.
std::vector<PinInfo> pins(Plugin& plugin, VstInt32 opcode, int count) {
    std::vector<PinInfo> result;
    for (int i = 0; i < count; ++i) {
        // The record starts zeroed for each pin, so a field the plug-in leaves alone reads as
        // empty and not as the previous pin's.
        VstPinProperties p{};
        if (plugin.dispatch(opcode, i, 0, &p) == 0) return {};
        result.push_back({field(p.label), field(p.shortLabel), p.flags});
    }
    return result;
}

// Plug-ins that do not name programs by index name the current one, so the
// fallback selects each in turn and then the original again.
std::vector<std::string> programNames(Plugin& plugin) {
    std::vector<std::string> names;
    bool answered = true;
    for (int i = 0; i < plugin.numPrograms() && answered; ++i) {
        VstIntPtr answer = 0;
        names.push_back(plugin.text(effGetProgramNameIndexed, i, answer));
        // The answer, not the text, decides, because a program may have an empty name. The first
        // unanswered index ends the loop.
        answered = answer != 0;
    }
    if (answered) return names;
    // Names from a partly answered first pass are thrown away, so the two ways of asking never mix
    // in one list.
    names.clear();
    // This must be read before the loop below changes the selection.
    const VstIntPtr original = plugin.dispatch(effGetProgram);
    for (int i = 0; i < plugin.numPrograms(); ++i) {
        plugin.setProgram(i);
        names.push_back(plugin.text(effGetProgramName));
    }
    // An original outside the program range is not sent back; the last program then stays
    // selected.
    if (original >= 0 && original < plugin.numPrograms()) plugin.setProgram(static_cast<int>(original));
    return names;
}

}  // namespace

const char* categoryName(VstIntPtr category) {
    static const char* const names[] = {"unknown",    "effect",    "synth",       "analysis",
                                        "mastering",  "spatialiser", "room effect", "surround effect",
                                        "restoration", "offline process", "shell",  "generator"};
    // The category number is the index into the table, so the limit must change together with the
    // number of names. 2 gives "synth"; 12 and negative numbers give "unknown".
    return category >= 0 && category < 12 ? names[category] : "unknown";
}

// The plug-in must still be open, since its effect record is read directly and close() lets go of
// it. Questions it doesn't answer leave zeros or empty texts in the result.
PluginInfo collectInfo(Plugin& plugin, const std::string& path) {
    AEffect* e = plugin.effect();
    PluginInfo info;
    info.path = path;
    info.effectName = plugin.text(effGetEffectName);
    info.vendor = plugin.text(effGetVendorString);
    info.product = plugin.text(effGetProductString);
    info.vendorVersion = plugin.dispatch(effGetVendorVersion);
    info.uniqueId = e->uniqueID;
    info.version = e->version;
    info.vstVersion = plugin.dispatch(effGetVstVersion);
    info.category = plugin.dispatch(effGetPlugCategory);
    info.flags = e->flags;
    // The channel counts come from Plugin, which checked them at loading, and also bound the pin
    // queries below.
    info.numInputs = plugin.numInputs();
    info.numOutputs = plugin.numOutputs();
    info.initialDelay = e->initialDelay;
    info.tailSize = plugin.dispatch(effGetTailSize);
    info.midiInputChannels = plugin.dispatch(effGetNumMidiInputChannels);
    info.midiOutputChannels = plugin.dispatch(effGetNumMidiOutputChannels);
    info.inputs = pins(plugin, effGetInputProperties, plugin.numInputs());
    info.outputs = pins(plugin, effGetOutputProperties, plugin.numOutputs());
    for (const char* question : kPluginCanDo) {
        // dispatch takes a writable pointer, so each question is passed as a copy and not as the
        // constant itself.
        std::string text = question;
        // The number is kept as answered, not reduced to yes or no, because plug-ins use a
        // negative answer for a definite no and zero for don't know.
        info.canDo[question] = plugin.dispatch(effCanDo, 0, 0, text.data());
    }
    for (int i = 0; i < plugin.numParams(); ++i) {
        ParameterInfo p;
        p.index = i;
        p.name = plugin.text(effGetParamName, i);
        p.unit = plugin.text(effGetParamLabel, i);
        p.display = plugin.text(effGetParamDisplay, i);
        p.value = plugin.parameter(i);
        p.automatable = plugin.dispatch(effCanBeAutomated, i) != 0;
        VstParameterProperties props{};
        // With a zero answer hasProperties stays false and the fields below keep their defaults,
        // whatever the plug-in wrote into the record.
        if (plugin.dispatch(effGetParameterProperties, i, 0, &props) != 0) {
            p.hasProperties = true;
            p.propertyFlags = props.flags;
            p.minInteger = props.minInteger;
            p.maxInteger = props.maxInteger;
            p.categoryLabel = field(props.categoryLabel);
        }
        // This runs the parameter through its steps and back, so the display and value above are
        // read before it.
        p.steps = parameterSteps(plugin, i);
        info.parameters.push_back(std::move(p));
    }
    // Asked after the parameters, because the fallback selects programs, and selecting one can
    // change the parameter values.
    info.programs = programNames(plugin);
    // Read once programNames has put the original selection back.
    info.currentProgram = plugin.dispatch(effGetProgram);
    return info;
}

// Makes no plug-in calls, so it can run after the plug-in is closed. Identifier, category and
// flags are given both as numbers and as readable text.
PluginDescription describe(const PluginInfo& info) {
    PluginDescription d;
    d.listing = PluginDescription::Listing::Scanner;
    d.format = "VST 2.4";
    d.file = info.path;
    d.name = info.effectName;
    d.vendor = info.vendor;
    d.product = info.product;
    d.vendorVersion = info.vendorVersion;
    d.id = fourCCText(info.uniqueId);
    d.idNumber = info.uniqueId;
    d.version = info.version;
    d.formatVersion = info.vstVersion;
    d.category = categoryName(info.category);
    d.categoryNumber = info.category;
    d.flags = {info.flags, flagNames(info.flags, kEffectFlags)};
    d.numInputs = info.numInputs;
    d.numOutputs = info.numOutputs;
    d.latency = info.initialDelay;
    d.tail = info.tailSize;
    d.midiInputChannels = info.midiInputChannels;
    d.midiOutputChannels = info.midiOutputChannels;
    // Inside this function the name hides the pins function above: this one only converts records
    // already collected and picks the stereo bit out of the flags.
    const auto pins = [](const std::vector<PinInfo>& list) {
        std::vector<DescribedPin> described;
        for (const PinInfo& p : list)
            described.push_back({p.label, p.shortLabel, p.flags, (p.flags & kVstPinIsStereo) != 0});
        return described;
    };
    d.inputs = pins(info.inputs);
    d.outputs = pins(info.outputs);
    // The map is sorted by question, so "bypass" comes before "offline" whatever the order in
    // kPluginCanDo.
    for (const auto& [question, answer] : info.canDo) d.capabilities.emplace_back(question, answer);
    for (const ParameterInfo& p : info.parameters) {
        DescribedParameter parameter;
        parameter.index = p.index;
        parameter.name = p.name;
        parameter.unit = p.unit;
        parameter.display = p.display;
        parameter.value = p.value;
        parameter.automatable = p.automatable;
        // Properties are attached only when the plug-in gave some, so a reader can tell none from
        // all zero. The second member says whether the minimum and maximum mean anything.
        if (p.hasProperties)
            parameter.properties = DescribedProperties{{p.propertyFlags, flagNames(p.propertyFlags, kParameterFlags)},
                                                       (p.propertyFlags & kVstParameterUsesIntegerMinMax) != 0,
                                                       p.minInteger,
                                                       p.maxInteger,
                                                       p.categoryLabel};
        // Parameters without integer steps have no entries here and so get no choices.
        for (const ParameterStep& step : p.steps) parameter.choices.push_back({step.value, step.display});
        d.parameters.push_back(std::move(parameter));
    }
    d.programs = info.programs;
    d.currentProgram = info.currentProgram;
    return d;
}

}  // namespace hosttool
