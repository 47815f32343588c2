/*
 * Runs one VST plug-in for the tool, from opening its library to rendering blocks. The constructor
 * opens the plug-in and tells it the rate and block size; startRendering must come before process,
 * which needs the buffers made there, and stopRendering undoes the plug-in's side of it. The host_
 * record is what the code keeps current for the plug-in's questions, above all the time
 * information replaced before each block. Presets, parameters and descriptions are passed on to
 * the free functions of neighbouring files.
 */
#include "tools/vst/vst_hosted_plugin.h"

#include <algorithm>
#include <cstring>

#include "tools/core/block_buffers.h"
#include "tools/core/host_error.h"
#include "tools/vst/automation.h"
#include "tools/vst/plugin_info.h"
#include "tools/vst/presets.h"
#include "tools/vst/time_info.h"

namespace hosttool {

namespace {

// Which input channel feeds plug-in input `pin`: mono feeds the first two,
// stereo goes across, and a single-input plug-in gets the two averaged.
void fillInputs(BlockBuffers& buffers, int pins, float* const* source, int sources, int frames) {
    for (int pin = 0; pin < pins; ++pin) {
        float* out = buffers.channel(pin);
        const float* a = nullptr;
        const float* b = nullptr;
        if (sources == 1 && pin < 2) a = source[0];
        if (sources >= 2 && pin < 2) a = source[pin];
        // Replaces the choice made just above, which would have fed the single input from the left
        // channel alone.
        if (sources >= 2 && pins == 1) {
            a = source[0];
            b = source[1];
        }
        // Pins beyond the second, or all of them when there is no source, get silence and not an
        // earlier block's samples.
        if (a == nullptr) {
            std::memset(out, 0, sizeof(float) * static_cast<std::size_t>(frames));
        } else if (b == nullptr) {
            std::memcpy(out, a, sizeof(float) * static_cast<std::size_t>(frames));
        } else {
            // Halving keeps the sum within the range of the sources: 0.8 and 0.4 give 0.6.
            for (int i = 0; i < frames; ++i) out[i] = 0.5f * (a[i] + b[i]);
        }
    }
}

}  // namespace

struct VstHostedPlugin::Buffers {
    BlockBuffers inputs, outputs;
};

VstHostedPlugin::VstHostedPlugin(const std::string& path, double sampleRate, int blockSize, const TransportState& time)
    : path_(path), blockSize_(blockSize), library_(path) {
    // Filled before the plug-in is created, because a VST plug-in may call its host from within
    // the entry point.
    host_.sampleRate = sampleRate;
    host_.blockSize = blockSize;
    host_.pluginFolder = library_.folder();
    host_.timeInfo = vstTimeInfo(time);
    plugin_ = std::make_unique<Plugin>(library_, HostCallback::callback());
    plugin_->dispatch(effOpen);
    plugin_->dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
    plugin_->dispatch(effSetBlockSize, 0, blockSize);
}

// Defaulted here and not in the class, because Buffers is a complete type only in this file.
VstHostedPlugin::~VstHostedPlugin() = default;

ResolvedChange VstHostedPlugin::resolve(const Assignment& assignment, std::string* outOfRange) {
    // The qualified name is needed; a plain resolve would find this member.
    return hosttool::resolve(*plugin_, assignment, outOfRange);
}

void VstHostedPlugin::set(const ResolvedChange& change) { plugin_->setParameter(change.index, change.value); }

void VstHostedPlugin::selectProgram(int number) {
    // Programs count from 0, so with 8 of them 7 is the last accepted.
    if (number >= plugin_->numPrograms())
        fail(ExitCode::Usage, "--program " + std::to_string(number) + ": the plug-in has " +
                                  std::to_string(plugin_->numPrograms()) + " programs, counted from 0");
    plugin_->setProgram(number);
}

void VstHostedPlugin::loadPreset(const std::string& path, std::ostream& warnings) {
    hosttool::loadPreset(*plugin_, path, warnings);
}

void VstHostedPlugin::savePreset(const std::string& path) { hosttool::savePreset(*plugin_, path); }

PluginDescription VstHostedPlugin::description() { return describe(collectInfo(*plugin_, path_)); }

void VstHostedPlugin::checkRenderable() const {
    if (plugin_->numOutputs() < 1) fail(ExitCode::PluginLoad, "the plug-in has no audio outputs to render");
    if (!plugin_->canProcess()) fail(ExitCode::PluginLoad, "the plug-in has no audio callback");
}

void VstHostedPlugin::startRendering() {
    // Sized for blockSize_ frames, so process must not be given a larger n.
    buffers_ = std::make_unique<Buffers>(
        Buffers{BlockBuffers(plugin_->numInputs(), blockSize_), BlockBuffers(plugin_->numOutputs(), blockSize_)});
    // Switched on before processing starts; stopRendering takes the two steps back in reverse
    // order.
    plugin_->dispatch(effMainsChanged, 0, 1);
    plugin_->dispatch(effStartProcess);
    host_.rendering = true;
}

void VstHostedPlugin::stopRendering() {
    host_.rendering = false;
    plugin_->dispatch(effStopProcess);
    plugin_->dispatch(effMainsChanged, 0, 0);
}

void VstHostedPlugin::process(float* const* source, int sources, float* const* stereo, int n,
                              const TransportState& time) {
    // Set before the plug-in runs, since it may ask for the time while processing.
    host_.timeInfo = vstTimeInfo(time);
    fillInputs(buffers_->inputs, plugin_->numInputs(), source, sources, n);
    plugin_->process(buffers_->inputs.pointers(), buffers_->outputs.pointers(), n);
    for (int c = 0; c < 2; ++c) {
        if (plugin_->numOutputs() == 0) {
            std::memset(stereo[c], 0, sizeof(float) * static_cast<std::size_t>(n));
            continue;
        }
        // A mono plug-in's one output goes to both sides.
        const float* from = buffers_->outputs.channel(std::min(c, plugin_->numOutputs() - 1));
        std::memcpy(stereo[c], from, sizeof(float) * static_cast<std::size_t>(n));
    }
}

}  // namespace hosttool
