// What one audio block hands the effect: channels, queued MIDI and the host's
// transport, already checked against the defaults the engine relies on.
#pragma once

#include <cstdint>

namespace zrn {

struct MidiEvent {
    std::int32_t deltaFrames = 0;  // offset inside the block, never negative
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    std::uint8_t size = 0;  // meaningful bytes (1..3), derived from the status byte
};

constexpr int kMidiQueueCapacity = 1024;

// Built fresh by the process entry for every block; valid only during process().
struct ProcessContext {
    const float* const* inputs = nullptr;
    float* const* outputs = nullptr;
    std::int32_t numInputs = 0;
    std::int32_t numOutputs = 0;
    std::int32_t numFrames = 0;
    const MidiEvent* midiEvents = nullptr;
    std::int32_t numMidiEvents = 0;
    double sampleRate = 44100.0;
    bool hasTimeInfo = false;
    bool isPlaying = false;
    bool isRecording = false;
    bool isCycleActive = false;
    bool tempoValid = false;
    bool ppqPositionValid = false;
    double tempo = 120.0;
    double ppqPosition = 0.0;
    double barStartPosition = 0.0;
    double cycleStart = 0.0;
    double cycleEnd = 0.0;
    double samplePosition = 0.0;
    std::int32_t timeSigNumerator = 4;
    std::int32_t timeSigDenominator = 4;
};

}  // namespace zrn
