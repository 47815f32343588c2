// A scripted host session kept as data: input, tempo, transport and knob moves
// at musical positions, rendered through a loaded plug-in block by block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vst2/vst2.h"

namespace testing_host {

struct ScenarioStep {
    double beat = 0.0;
    std::string action;     // "tempo", "play", "stop" or "set"
    std::string parameter;  // for "set": the parameter id
    double value = 0.0;
};

struct Scenario {
    double sampleRate = 44100.0;
    std::int32_t blockFrames = 512;
    double seconds = 10.0;
    std::vector<ScenarioStep> steps;  // in beat order

    static Scenario load(const std::string& path);  // throws std::runtime_error
};

// Drum hits on the beat and tones in phrases, with rests between phrases so
// that takes come and go; the same on every build.
float scenarioInput(std::int64_t frame, double sampleRate, int channel);

struct RenderResult {
    std::uint64_t outputHash = 0;  // FNV-1a over the bits of every output sample
    std::vector<float> left, right;
    bool everySampleFinite = true;
};

// Renders the scenario through an effect created from `entry`; the effect is
// closed afterwards. Keeps the audio when `keepAudio` is set.
RenderResult renderScenario(AEffect* effect, const Scenario& scenario, bool keepAudio);

}  // namespace testing_host
