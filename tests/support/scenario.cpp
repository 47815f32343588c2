/*
 * Turns a text script into a repeatable plug-in render. Scenario::load parses the steps and puts
 * them in order; renderScenario walks them against a running beat position, feeds the effect
 * blocks made by scenarioInput and folds its output into a hash. The input depends on frame
 * number, rate and channel alone, so the block size does not alter it. Steps take effect at block
 * starts, and the beat moves on only while the transport plays.
 */
#include "support/scenario.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/fnv1a.h"
#include "support/recording_host.h"

namespace testing_host {

Scenario Scenario::load(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open " + path);
    Scenario s;
    std::string line;
    while (std::getline(in, line)) {
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string first;
        if (!(words >> first)) continue;
        if (first == "rate") {
            words >> s.sampleRate;
        } else if (first == "block") {
            words >> s.blockFrames;
        } else if (first == "seconds") {
            words >> s.seconds;
        } else {
            ScenarioStep step;
            step.beat = std::stod(first);
            words >> step.action;
            if (step.action == "tempo") words >> step.value;
            if (step.action == "set") words >> step.parameter >> step.value;
            // A step short of a word it needs, such as "4 set mix" without a value, leaves the
            // stream failed and is refused here.
            if (words.fail()) throw std::runtime_error("bad scenario line: " + line);
            s.steps.push_back(step);
        }
    }
    // Steps at the same beat keep their file order, so of two that change the same thing the later
    // line wins.
    std::stable_sort(s.steps.begin(), s.steps.end(),
                     [](const ScenarioStep& a, const ScenarioStep& b) { return a.beat < b.beat; });
    return s;
}

float scenarioInput(std::int64_t frame, double sampleRate, int channel) {
    const double t = static_cast<double>(frame) / sampleRate;
    const double beat = t * 2.0;  // the input is played at 120 bpm whatever the host says
    const double phrase = std::fmod(beat, 16.0);
    if (phrase >= 12.0) return 0.0f;  // a rest of one bar after every three
    const double inBeat = beat - std::floor(beat);
    // A drum hit: a decaying noise burst on every beat.
    std::uint64_t x = static_cast<std::uint64_t>(frame) * 0x9E3779B97F4A7C15ull + static_cast<std::uint64_t>(channel);
    // The mixing keeps no state between calls, so a frame gets the same noise however the render
    // is cut into blocks.
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 32;
    // The low 24 bits divided by 2^23 run from 0 to just under 2, so the noise lies from -1 to
    // just under 1.
    const double noise = static_cast<double>(x & 0xFFFFFF) / 8388608.0 - 1.0;
    const double drum = noise * std::exp(-inBeat * 18.0) * 0.6;
    // A tone that changes pitch every bar: a sawtooth with a whole-frame period.
    static const int periods[4] = {200, 150, 168, 224};
    // Phrase 5.0 lies in the second bar: index 1, a period of 150 frames, 294 Hz at a rate of
    // 44100.
    const int period = periods[static_cast<int>(phrase / 4.0) % 4];
    const double saw = 2.0 * static_cast<double>(frame % period) / period - 1.0;
    const double tone = saw * 0.25 * (channel == 0 ? 1.0 : 0.9);
    return static_cast<float>(drum + tone);
}

namespace {

// The position in the list is taken as the parameter index, so the list must follow the plug-in's
// own order. An unknown id, or an effect with too few parameters, gives -1 and the caller skips
// the step.
int parameterIndex(AEffect* effect, const std::string& id) {
    // The ids are not visible to a host; the names are. Map the few ids used.
    static const char* const ids[] = {"output", "time", "gate", "mix", "pitch", "grain", "lfo", "grab"};
    for (int i = 0; i < 8; ++i)
        if (id == ids[i]) return i < effect->numParams ? i : -1;
    return -1;
}

}  // namespace

RenderResult renderScenario(AEffect* effect, const Scenario& s, bool keepAudio) {
    RecordingHost host;
    VstTimeInfo info{};
    // The host is given the address only; info is refilled in place before each block.
    host.timeInfo = &info;
    host.handler = [&](AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float, VstIntPtr& answer) {
        answer = 0;
        return opcode != audioMasterGetTime && opcode != audioMasterVersion;
    };

    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, static_cast<float>(s.sampleRate));
    effect->dispatcher(effect, effSetBlockSize, 0, s.blockFrames, nullptr, 0.0f);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);

    RenderResult result;
    result.outputHash = kFnv1aStart;
    const auto total = static_cast<std::int64_t>(s.seconds * s.sampleRate);
    std::vector<float> inL(static_cast<std::size_t>(s.blockFrames)), inR(inL.size()), outL(inL.size()),
        outR(inL.size());
    double tempo = 120.0, beat = 0.0;
    bool playing = false;
    std::size_t next = 0;
    for (std::int64_t done = 0; done < total;) {
        // The last block may be short: 10 s at 44100 in blocks of 512 ends with one of 168 frames.
        const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(s.blockFrames, total - done));
        // At 120 bpm and 44100, 512 frames are about 0.0232 beats, so a step at beat 1 is applied
        // in the block that starts near 1.022. While stopped the beat stands still, so a "play"
        // step is reached only if it lies at or before the current beat.
        while (next < s.steps.size() && s.steps[next].beat <= beat) {
            const ScenarioStep& step = s.steps[next++];
            if (step.action == "tempo") tempo = step.value;
            if (step.action == "play") playing = true;
            if (step.action == "stop") playing = false;
            if (step.action == "set") {
                const int index = parameterIndex(effect, step.parameter);
                if (index < 0) continue;
                char text[64];
                std::snprintf(text, sizeof text, "%.17g", step.value);
                const bool isChoice = step.parameter == "time" || step.parameter == "gate" || step.parameter == "grab";
                if (isChoice) {
                    // Choice texts are labels; set the normalised value a host would send.
                    const double count = step.parameter == "time" ? 12 : step.parameter == "gate" ? 4 : 11;
                    // The scripted value counts choices from 0: for "time", 3 / 12 gives 0.25.
                    effect->setParameter(effect, index, static_cast<float>(step.value / count));
                } else {
                    effect->dispatcher(effect, effString2Parameter, index, 0, text, 0.0f);
                }
            }
        }
        info = VstTimeInfo{};
        info.samplePos = static_cast<double>(done);
        info.sampleRate = s.sampleRate;
        info.ppqPos = beat;
        info.tempo = tempo;
        info.barStartPos = 4.0 * std::floor(beat / 4.0);
        info.timeSigNumerator = 4;
        info.timeSigDenominator = 4;
        info.flags = kVstTempoValid | kVstPpqPosValid | kVstBarsValid | kVstTimeSigValid |
                     (playing ? kVstTransportPlaying : 0);
        for (std::int32_t i = 0; i < n; ++i) {
            inL[static_cast<std::size_t>(i)] = scenarioInput(done + i, s.sampleRate, 0);
            inR[static_cast<std::size_t>(i)] = scenarioInput(done + i, s.sampleRate, 1);
        }
        float* ins[2] = {inL.data(), inR.data()};
        float* outs[2] = {outL.data(), outR.data()};
        effect->processReplacing(effect, ins, outs, n);
        for (std::int32_t i = 0; i < n; ++i) {
            // Left then right within each frame, so the hashing order does not depend on where
            // blocks end.
            for (const float sample : {outL[static_cast<std::size_t>(i)], outR[static_cast<std::size_t>(i)]}) {
                fnv1aSample(result.outputHash, sample);
                if (!std::isfinite(sample)) result.everySampleFinite = false;
            }
        }
        if (keepAudio) {
            result.left.insert(result.left.end(), outL.begin(), outL.begin() + n);
            result.right.insert(result.right.end(), outR.begin(), outR.begin() + n);
        }
        done += n;
        if (playing) beat += n * tempo / (60.0 * s.sampleRate);
    }
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    return result;
}

}  // namespace testing_host
