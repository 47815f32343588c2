// Drives a Morrowvane engine directly with synthetic audio and a scripted host,
// and collects every diagnostics event it logs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/controls.h"
#include "engine/morrowvane.h"

namespace engine_test {

using Signal = std::function<float(std::int64_t frame)>;

inline Signal silence() {
    return [](std::int64_t) { return 0.0f; };
}

// A steady tone of the given amplitude between two frames, silence elsewhere.
Signal toneBetween(std::int64_t begin, std::int64_t end, float amplitude, double sampleRate);

// Deterministic full-band noise, different for every frame.
float noiseAt(std::int64_t frame);

class EngineHarness {
public:
    explicit EngineHarness(double sampleRate, std::int32_t blockFrames = 256);

    // Logs to a vector instead of the writer thread.
    void enableLog() { fx.events.recordInMemory(); }
    void setChoice(morrowvane::ParameterIndex index, int label) {
        fx.setPlainValue(index, static_cast<float>(label));
    }
    // By the label the musician sees; a label the parameter lacks fails the test.
    void setChoice(morrowvane::ParameterIndex index, const char* label);
    // Runs `frames` frames in blocks, the same signal on both channels unless
    // `right` is given. The host plays when `playing` is set.
    void run(std::int64_t frames, const Signal& left, const Signal* right = nullptr);
    // Runs until an event of that name was logged, at most `limit` frames.
    bool runUntil(const char* event, std::int64_t limit, const Signal& signal);

    std::vector<const DebugEvent*> named(const std::string& name) const;
    const DebugEvent* last(const std::string& name) const;
    std::vector<std::string> names() const;
    std::string sequence(std::size_t from = 0) const;  // names joined with ' ', without "status"

    morrowvane::Morrowvane fx;
    zrn::ProcessContext host;  // transport and tempo the next blocks see
    std::vector<DebugEvent> events;
    std::vector<float> outputLeft, outputRight;  // of the last block
    bool record = false;                         // keep every output frame below
    std::vector<float> recordedLeft, recordedRight, recordedInput;
    std::int32_t blockFrames;
    std::int64_t rendered = 0;  // frames handed to the engine so far

private:
    void drain();
};

}  // namespace engine_test
