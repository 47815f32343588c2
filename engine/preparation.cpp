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
    debugLog.start(zrn::pluginFolder(), sampleRate);

    const std::int32_t length = ringLengthFor(sampleRate);
    bool sized = false;
    if (length > 0) {
        try {
            historyRing.resize(static_cast<std::size_t>(length));
            preserveRing.resize(static_cast<std::size_t>(length));
            sized = true;
        } catch (...) {
        }
    }
    if (!sized) releaseRings();

    fillGrainWindow(grainWindow);

    // Coefficients stay finite even for a rate that could not size the rings.
    const double sr = length > 0 ? sampleRate : 44100.0;
    smoothing = static_cast<float>(1.0 - std::exp(-1.0 / (sr * 0.008)));
    envelopeDecay = static_cast<float>(std::exp(-1.0 / (sr * 0.008)));
    floorCoefficient = static_cast<float>(1.0 - std::exp(-1.0 / (sr * 0.08)));
    releaseStep = static_cast<float>(1.0 / std::max(sr * 0.012, 1.0));

    reset();
}

void Morrowvane::reset() {
    cueState = CueState::Idle;
    cueMenuOpen = false;
    cueDeadline = 0;
    cueFrames = 0;
    regrabFrames = 0;
    cueStart = 0;
    resetPending = true;
    loggedTimeIndex = -1;
    loggedGrabIndex = -1;
    nextStatusFrame = 0;
    armFrame = 0;
    lastSignal = -1;
    envelope = 0.0f;
    noiseFloor = 0.0f;
    retainedStart = 0;
    frame = 0;
    takeStart = -1;
    inputPeak = 0.0f;
    retainedFrames = 0;
    historyWriteIndex = 0;
    loopFrames = 0;
    wetMix = 0.0f;
    loopGain = 0.0f;
    beatPhase = 0.0;
    loopPhase = 0.0;
    armed = false;
    useResizeFallback = false;
    resizeFallback = {};
    lastLoopOut = {};
    liveGrains = {};
    takeGrains = {};
}
