#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "engine/morrowvane.h"
#include "framework/plugin_folder.h"
#include "framework/sample_rate.h"

namespace morrowvane {

namespace {

// Frames of each ring: 128 seconds and two spare frames; 0 for an unsupported
// rate or one that cannot give rings with 32-bit indices.
std::int32_t ringLengthFor(double sampleRate) {
    if (!zrn::isSupportedSampleRate(sampleRate)) return 0;
    const double frames = std::ceil(128.0 * sampleRate) + 2.0;
    if (frames > static_cast<double>(std::numeric_limits<std::int32_t>::max())) return 0;
    return static_cast<std::int32_t>(frames);
}

}  // namespace

void Morrowvane::prepare(std::int32_t, double sampleRate) {
    preparedSampleRate = sampleRate;

    const std::int32_t length = ringLengthFor(sampleRate);
    rings.allocate(length);
    // The folder is discovered by the first preparation of any instance, then
    // shared; the banner tells why an instance passes its input through.
    events.debugLog.start(zrn::pluginFolder(), sampleRate, rings.refused());

    fillGrainWindow(grainWindow);

    // Coefficients stay finite even for a rate that could not size the rings.
    state.prepare(length > 0 ? sampleRate : 44100.0);

    reset();
}

void Morrowvane::passInputThrough(const zrn::ProcessContext& context) const {
    if (!rings.refused() || context.outputs == nullptr || context.numFrames < 1) return;
    const auto input = [&](int channel) -> const float* {
        return context.inputs != nullptr && context.numInputs > channel ? context.inputs[channel] : nullptr;
    };
    // As the frame loop reads the input: no left channel is silence, no right
    // channel the left one.
    const float* const left = input(0);
    const float* const right = input(1) != nullptr ? input(1) : left;
    const auto bytes = static_cast<std::size_t>(context.numFrames) * sizeof(float);
    for (int channel = 0; channel < std::min(context.numOutputs, 2); ++channel) {
        float* const out = context.outputs[channel];
        const float* const in = channel == 0 ? left : right;
        if (out == nullptr || out == in) continue;
        if (in != nullptr)
            std::memmove(out, in, bytes);
        else
            std::memset(out, 0, bytes);
    }
}

void Morrowvane::reset() {
    events.reset();
    state.reset();
    liveGrains = {};
    takeGrains = {};
}

}  // namespace morrowvane
