/*
 * Plays a scripted host: it feeds generated audio through the engine in blocks and gathers the
 * logged events for tests to query. run() fills a block from absolute frame numbers, processes it,
 * drains the event ring into `events` and advances `rendered`, so successive runs continue one
 * timeline. Knob changes made between runs are seen by the next block. The query methods search
 * the growing vector, so pointers from named() and last() hold only until a later run appends
 * events.
 */
#include "engine/engine_harness.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "engine/controls.h"

using namespace morrowvane;

namespace engine_test {

namespace {
// These tests consume the event ring themselves. A folder in which no file can
// be created makes the writer thread end at once without reading the ring.
const bool noLogFile = [] { return setenv("ZRN_PLUGIN_FOLDER", "/proc/self/no-log-here", 1) == 0; }();
}  // namespace

void EngineHarness::setChoice(morrowvane::ParameterIndex index, const char* label) {
    const morrowvane::ParameterDeclaration& p = morrowvane::kParameterTable[index];
    // The label's position in the table is the plain value, so the fourth label sets 3. An unknown
    // label leaves the knob as it was, and the test continues after the recorded failure.
    for (std::size_t i = 0; i < p.choiceCount; ++i)
        if (std::strcmp(p.choices[i].label, label) == 0) return setChoice(index, static_cast<int>(i));
    ADD_FAILURE() << p.name << " has no label \"" << label << "\"";
}

Signal toneBetween(std::int64_t begin, std::int64_t end, float amplitude, double sampleRate) {
    return [=](std::int64_t f) {
        if (f < begin || f >= end) return 0.0f;
        // Taking just the sine's sign gives a 220 Hz square wave, so the magnitude equals
        // `amplitude` from the very first frame and tests can expect exact onsets.
        return amplitude * static_cast<float>(std::sin(2.0 * M_PI * 220.0 * static_cast<double>(f) / sampleRate) >= 0 ? 1 : -1);
    };
}

float noiseAt(std::int64_t frame) {
    std::uint64_t x = static_cast<std::uint64_t>(frame) * 0x9E3779B97F4A7C15ull + 0x1234567ull;
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 29;
    // The top 24 bits divided by 2^24 lie in [0, 1) and map to [-1, 1). The results are multiples
    // of 2^-23, which a float holds exactly.
    return static_cast<float>(static_cast<double>(x >> 40) / static_cast<double>(1ull << 24) * 2.0 - 1.0);
}

EngineHarness::EngineHarness(double sampleRate, std::int32_t blockFrames) : blockFrames(blockFrames) {
    fx.prepare(blockFrames, sampleRate);
    host.numInputs = 2;
    host.numOutputs = 2;
    host.sampleRate = sampleRate;
}

void EngineHarness::run(std::int64_t frames, const Signal& left, const Signal* right) {
    std::vector<float> inL(static_cast<std::size_t>(blockFrames)), inR(inL.size());
    outputLeft.assign(inL.size(), 0.0f);
    outputRight.assign(inL.size(), 0.0f);
    while (frames > 0) {
        // The last block may be short: 8000 frames in blocks of 256 end with one of 64.
        const std::int32_t n = static_cast<std::int32_t>(std::min<std::int64_t>(frames, blockFrames));
        for (std::int32_t i = 0; i < n; ++i) {
            inL[static_cast<std::size_t>(i)] = left(rendered + i);
            inR[static_cast<std::size_t>(i)] = right != nullptr ? (*right)(rendered + i) : inL[static_cast<std::size_t>(i)];
        }
        // Outputs start as a copy of the input, so frames the engine leaves unwritten read as the
        // dry signal.
        std::copy(inL.begin(), inL.end(), outputLeft.begin());
        std::copy(inR.begin(), inR.end(), outputRight.begin());
        const float* ins[2] = {inL.data(), inR.data()};
        float* outs[2] = {outputLeft.data(), outputRight.data()};
        zrn::ProcessContext context = host;
        context.inputs = ins;
        context.outputs = outs;
        context.numFrames = n;
        fx.process(context);
        drain();
        if (record) {
            recordedLeft.insert(recordedLeft.end(), outputLeft.begin(), outputLeft.begin() + n);
            recordedRight.insert(recordedRight.end(), outputRight.begin(), outputRight.begin() + n);
            recordedInput.insert(recordedInput.end(), inL.begin(), inL.begin() + n);
        }
        rendered += n;
        frames -= n;
        // Advanced after the block, so the engine sees the position of its first frame. 256 frames
        // at 120 bpm and 8000 Hz add 0.064 quarter notes.
        if (host.ppqPositionValid) host.ppqPosition += n * host.tempo / (60.0 * host.sampleRate);
    }
}

bool EngineHarness::runUntil(const char* event, std::int64_t limit, const Signal& signal) {
    const std::size_t before = named(event).size();
    // Runs whole blocks, so a limit of 4000 with blocks of 256 can reach 4096 frames. Events
    // logged before the call do not count.
    for (std::int64_t done = 0; done < limit; done += blockFrames) {
        run(blockFrames, signal);
        if (named(event).size() > before) return true;
    }
    return false;
}

void EngineHarness::drain() { fx.events.drainInto(events); }

std::vector<const DebugEvent*> EngineHarness::named(const std::string& name) const {
    std::vector<const DebugEvent*> found;
    for (const DebugEvent& e : events)
        if (name == e.event) found.push_back(&e);
    return found;
}

const DebugEvent* EngineHarness::last(const std::string& name) const {
    auto found = named(name);
    return found.empty() ? nullptr : found.back();
}

std::vector<std::string> EngineHarness::names() const {
    std::vector<std::string> out;
    for (const DebugEvent& e : events) out.emplace_back(e.event);
    return out;
}

std::string EngineHarness::sequence(std::size_t from) const {
    std::string out;
    for (std::size_t i = from; i < events.size(); ++i) {
        // `from` indexes the unfiltered vector, so events.size() serves as a mark.
        if (std::string(events[i].event) == "status") continue;
        if (!out.empty()) out += ' ';
        out += events[i].event;
    }
    return out;
}

}  // namespace engine_test
