#include "tools/vst/plugin_info.h"

#include <cstring>
#include <iomanip>
#include <ostream>
#include <sstream>

#include "tools/core/json_output.h"
#include "tools/vst/plugin_library.h"
#include "tools/vst/presets.h"

namespace hosttool {

namespace {

// The capability questions a scanner asks.
const char* const kPluginCanDo[] = {"receiveVstTimeInfo", "receiveVstEvents", "receiveVstMidiEvent",
                                    "sendVstEvents",      "sendVstMidiEvent", "bypass",
                                    "offline",            "noRealTime",       "midiProgramNames"};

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

std::string joined(const std::vector<std::string>& items, const char* separator = ", ") {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) text += (i ? separator : "") + items[i];
    return text;
}

// A fixed-size text field of a record, cut at its terminator or its end.
template <std::size_t N>
std::string field(const char (&text)[N]) {
    return std::string(text, strnlen(text, N));
}

std::vector<PinInfo> pins(Plugin& plugin, VstInt32 opcode, int count) {
    std::vector<PinInfo> result;
    for (int i = 0; i < count; ++i) {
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
        answered = answer != 0;
    }
    if (answered) return names;
    names.clear();
    const VstIntPtr original = plugin.dispatch(effGetProgram);
    for (int i = 0; i < plugin.numPrograms(); ++i) {
        plugin.setProgram(i);
        names.push_back(plugin.text(effGetProgramName));
    }
    if (original >= 0 && original < plugin.numPrograms()) plugin.setProgram(static_cast<int>(original));
    return names;
}

const char* answerWord(VstIntPtr answer) { return answer > 0 ? "yes" : answer < 0 ? "no" : "don't know"; }

}  // namespace

const char* categoryName(VstIntPtr category) {
    static const char* const names[] = {"unknown",    "effect",    "synth",       "analysis",
                                        "mastering",  "spatialiser", "room effect", "surround effect",
                                        "restoration", "offline process", "shell",  "generator"};
    return category >= 0 && category < 12 ? names[category] : "unknown";
}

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
    info.numInputs = plugin.numInputs();
    info.numOutputs = plugin.numOutputs();
    info.initialDelay = e->initialDelay;
    info.tailSize = plugin.dispatch(effGetTailSize);
    info.midiInputChannels = plugin.dispatch(effGetNumMidiInputChannels);
    info.midiOutputChannels = plugin.dispatch(effGetNumMidiOutputChannels);
    info.inputs = pins(plugin, effGetInputProperties, plugin.numInputs());
    info.outputs = pins(plugin, effGetOutputProperties, plugin.numOutputs());
    for (const char* question : kPluginCanDo) {
        std::string text = question;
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
        if (plugin.dispatch(effGetParameterProperties, i, 0, &props) != 0) {
            p.hasProperties = true;
            p.propertyFlags = props.flags;
            p.minInteger = props.minInteger;
            p.maxInteger = props.maxInteger;
            p.categoryLabel = field(props.categoryLabel);
        }
        p.steps = parameterSteps(plugin, i);
        info.parameters.push_back(std::move(p));
    }
    info.programs = programNames(plugin);
    info.currentProgram = plugin.dispatch(effGetProgram);
    return info;
}

void printInfoText(const PluginInfo& info, std::ostream& out) {
    out << (info.effectName.empty() ? "(no name)" : info.effectName) << "\n";
    out << "  file         " << info.path << "\n";
    out << "  vendor       " << info.vendor << "\n";
    out << "  product      " << info.product << " (vendor version " << info.vendorVersion << ")\n";
    out << "  unique id    '" << fourCCText(info.uniqueId) << "' (" << info.uniqueId << "), version " << info.version
        << ", VST " << info.vstVersion << "\n";
    out << "  category     " << categoryName(info.category) << " (" << info.category << ")\n";
    out << "  flags        " << info.flags << ": " << joined(flagNames(info.flags, kEffectFlags)) << "\n";
    out << "  audio        " << info.numInputs << " in, " << info.numOutputs << " out; latency " << info.initialDelay
        << " frames, tail " << info.tailSize << " frames\n";
    const auto printPins = [&](const char* what, const std::vector<PinInfo>& pins) {
        if (pins.empty()) return;
        std::vector<std::string> labels;
        for (const PinInfo& p : pins)
            labels.push_back(p.label + ((p.flags & kVstPinIsStereo) ? " (stereo pair)" : ""));
        out << "  " << what << joined(labels) << "\n";
    };
    printPins("inputs       ", info.inputs);
    printPins("outputs      ", info.outputs);
    out << "  MIDI         " << info.midiInputChannels << " channels in, " << info.midiOutputChannels << " out\n";
    std::vector<std::string> answers;
    for (const auto& [question, answer] : info.canDo) answers.push_back(question + ": " + answerWord(answer));
    out << "  can do       " << joined(answers) << "\n";
    out << "parameters (" << info.parameters.size() << ")\n";
    for (const ParameterInfo& p : info.parameters) {
        out << "  " << std::setw(3) << p.index << "  " << p.name << " = " << p.display;
        if (!p.unit.empty()) out << " " << p.unit;
        out << "  [" << std::fixed << std::setprecision(4) << p.value << std::defaultfloat << "]";
        std::vector<std::string> notes;
        if (p.automatable) notes.push_back("automatable");
        if (p.hasProperties) {
            for (const std::string& f : flagNames(p.propertyFlags, kParameterFlags)) notes.push_back(f);
            if (p.propertyFlags & kVstParameterUsesIntegerMinMax)
                notes.push_back(std::to_string(p.minInteger) + ".." + std::to_string(p.maxInteger));
            if (!p.categoryLabel.empty()) notes.push_back("category " + p.categoryLabel);
        }
        if (!notes.empty()) out << "  " << joined(notes);
        out << "\n";
        if (!p.steps.empty()) {
            std::vector<std::string> shown;
            for (const ParameterStep& s : p.steps) shown.push_back(s.display);
            out << "       choices: " << joined(shown, " | ") << "\n";
        }
    }
    out << "programs (" << info.programs.size() << ")\n";
    for (std::size_t i = 0; i < info.programs.size(); ++i)
        out << "  " << std::setw(3) << i << "  " << info.programs[i]
            << (static_cast<VstIntPtr>(i) == info.currentProgram ? "  (current)" : "") << "\n";
}

void printInfoJson(const PluginInfo& info, std::ostream& out) {
    const auto pins = [](const std::vector<PinInfo>& list) {
        Json array = Json::array();
        for (const PinInfo& p : list)
            array.push_back({{"label", p.label}, {"shortLabel", p.shortLabel}, {"flags", p.flags}});
        return array;
    };
    Json j = {{"file", info.path},
              {"name", info.effectName},
              {"vendor", info.vendor},
              {"product", info.product},
              {"vendorVersion", info.vendorVersion},
              {"uniqueId", fourCCText(info.uniqueId)},
              {"uniqueIdNumber", info.uniqueId},
              {"version", info.version},
              {"vstVersion", info.vstVersion},
              {"category", categoryName(info.category)},
              {"categoryNumber", info.category},
              {"flags", info.flags},
              {"flagNames", flagNames(info.flags, kEffectFlags)},
              {"numInputs", info.numInputs},
              {"numOutputs", info.numOutputs},
              {"initialDelay", info.initialDelay},
              {"tailSize", info.tailSize},
              {"midiInputChannels", info.midiInputChannels},
              {"midiOutputChannels", info.midiOutputChannels},
              {"inputs", pins(info.inputs)},
              {"outputs", pins(info.outputs)}};
    Json& canDo = j["canDo"] = Json::object();
    for (const auto& [question, answer] : info.canDo) canDo[question] = answer;
    Json& parameters = j["parameters"] = Json::array();
    for (const ParameterInfo& p : info.parameters) {
        Json parameter = {{"index", p.index},         {"name", p.name},   {"unit", p.unit},
                          {"display", p.display},     {"value", nineDigits(p.value)}, {"automatable", p.automatable}};
        if (p.hasProperties)
            parameter["properties"] = {{"flags", p.propertyFlags},
                                       {"flagNames", flagNames(p.propertyFlags, kParameterFlags)},
                                       {"minInteger", p.minInteger},
                                       {"maxInteger", p.maxInteger},
                                       {"categoryLabel", p.categoryLabel}};
        if (!p.steps.empty()) {
            Json& choices = parameter["choices"] = Json::array();
            for (const ParameterStep& s : p.steps) choices.push_back(s.display);
        }
        parameters.push_back(std::move(parameter));
    }
    j["programs"] = info.programs;
    j["currentProgram"] = info.currentProgram;
    writeJson(j, out);
}

}  // namespace hosttool
