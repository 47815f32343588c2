#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/morrowvane.h"
#include "framework/plugin_folder.h"
#include "framework/sample_rate.h"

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
    // Discovered by the first preparation of any instance, then shared.
    events.debugLog.start(zrn::pluginFolder(), sampleRate);

    const std::int32_t length = ringLengthFor(sampleRate);
    rings.allocate(length);

    fillGrainWindow(grainWindow);

    // Coefficients stay finite even for a rate that could not size the rings.
    state.prepare(length > 0 ? sampleRate : 44100.0);

    reset();
}

void Morrowvane::reset() {
    events.reset();
    state.reset();
    liveGrains = {};
    takeGrains = {};
}
