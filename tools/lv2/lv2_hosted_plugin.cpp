/*
 * Puts an Lv2Plugin behind the common plug-in interface, mostly by forwarding each call to the one
 * it owns. The constructor also instantiates it, so later calls find an instance made for that
 * sample rate and block size. Requests to load or save preset files go to fail as usage errors.
 */
#include "tools/lv2/lv2_hosted_plugin.h"

#include "tools/core/host_error.h"
#include "tools/lv2/lv2_tool.h"

namespace hosttool {

Lv2HostedPlugin::Lv2HostedPlugin(const std::string& target, double sampleRate, int blockSize) : plugin_(target) {
    plugin_.instantiate(sampleRate, blockSize);
}

ResolvedChange Lv2HostedPlugin::resolve(const Assignment& assignment, std::string* outOfRange) {
    return resolveLv2(plugin_, assignment, outOfRange);
}

void Lv2HostedPlugin::set(const ResolvedChange& change) {
    plugin_.setControl(static_cast<std::size_t>(change.index), change.value);
}

void Lv2HostedPlugin::selectProgram(int number) {
    const auto count = static_cast<int>(plugin_.presets().size());
    // With 3 presets, 3 is refused and 2 is the last; with none, even 0 is refused.
    if (number >= count)
        fail(ExitCode::Usage, "--program " + std::to_string(number) + ": the plug-in has " + std::to_string(count) +
                                  " presets, counted from 0");
    plugin_.applyPreset(plugin_.presets()[static_cast<std::size_t>(number)]);
}

void Lv2HostedPlugin::loadPreset(const std::string& path, std::ostream&) {
    fail(ExitCode::Usage, "--load '" + path + "': preset files are VST banks; for an LV2 plug-in use "
                          "--program with one of its presets");
}

void Lv2HostedPlugin::checkSave(const std::string&) const {
    fail(ExitCode::Usage, "--save writes VST banks; an LV2 plug-in's state is not saved here");
}

// checkSave refuses every path, so nothing is written.
void Lv2HostedPlugin::savePreset(const std::string& path) { checkSave(path); }

PluginDescription Lv2HostedPlugin::description() { return describeLv2(plugin_); }

// Needs at least one source channel; any past the second are ignored.
void Lv2HostedPlugin::process(float* const* source, int sources, float* const* stereo, int n,
                              const TransportState& time) {
    // A mono input feeds both sides.
    const float* inputs[2] = {source[0], source[sources > 1 ? 1 : 0]};
    plugin_.run(inputs, stereo, n, positionOf(time));
}

}  // namespace hosttool
