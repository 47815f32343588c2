// What a host's scanner learns about a plug-in, gathered once and described
// for --info.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tools/core/plugin_description.h"
#include "tools/vst/parameter_steps.h"
#include "vst2/vst2.h"

namespace hosttool {

class Plugin;

// One input or output channel as the plug-in describes it; the flags stay raw until describe reads
// the stereo bit from them.
struct PinInfo {
    std::string label;
    std::string shortLabel;
    VstInt32 flags = 0;
};

struct ParameterInfo {
    int index = 0;
    std::string name;
    std::string unit;
    std::string display;
    float value = 0.0f;
    bool automatable = false;
    // While this is false, the flags, the integer limits and the category label below are only
    // defaults and say nothing about the plug-in.
    bool hasProperties = false;
    VstInt32 propertyFlags = 0;
    VstInt32 minInteger = 0;
    VstInt32 maxInteger = 0;
    std::string categoryLabel;
    // Either empty or 2 to 128 entries, in rising order of value.
    std::vector<ParameterStep> steps;
};

// The raw answers, gathered in one go and independent of the plug-in afterwards: texts are held as
// strings of their own.
struct PluginInfo {
    std::string path;
    std::string effectName;
    std::string vendor;
    std::string product;
    VstIntPtr vendorVersion = 0;
    VstInt32 uniqueId = 0;
    VstInt32 version = 0;
    VstIntPtr vstVersion = 0;
    VstIntPtr category = 0;
    VstInt32 flags = 0;
    int numInputs = 0;
    int numOutputs = 0;
    VstInt32 initialDelay = 0;
    VstIntPtr tailSize = 0;
    VstIntPtr midiInputChannels = 0;
    VstIntPtr midiOutputChannels = 0;
    std::vector<PinInfo> inputs;  // empty when the plug-in describes no pins
    std::vector<PinInfo> outputs;
    // Keyed by the question, with the plug-in's number as the value.
    std::map<std::string, VstIntPtr> canDo;
    std::vector<ParameterInfo> parameters;
    std::vector<std::string> programs;
    // As answered, not checked against the size of programs.
    VstIntPtr currentProgram = 0;
};

PluginInfo collectInfo(Plugin& plugin, const std::string& path);
PluginDescription describe(const PluginInfo& info);

const char* categoryName(VstIntPtr category);

}  // namespace hosttool
