// The framework's effect base class: everything the host boundary answers
// without knowing the concrete effect. A subclass fills identity and tables in
// its constructor; the framework calls the virtual operations at fixed points
// of the host lifecycle, each documented with its thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/block_host.h"
#include "framework/chunk_slots.h"
#include "framework/parameter.h"
#include "framework/program.h"
#include "framework/process_context.h"

namespace zrn {

class Plugin {
public:
    Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // Slots 0 and 1: any thread the host closes from; never during a block.
    virtual ~Plugin();

    // Host thread that resumes, or the audio thread before the first block.
    // Called only while no block runs; the only place an effect may allocate.
    virtual void prepare(std::int32_t maxBlockSize, double sampleRate);
    // Same threads as prepare; returns the effect to silence, keeping buffers.
    virtual void reset();
    // Audio thread, once per host block. Must not allocate, lock or wait.
    virtual void process(ProcessContext& context) = 0;
    // The thread that changed the value (host, program or chunk).
    virtual void parameterChanged(std::int32_t index, float plain);
    // Host thread of a get-chunk request: bytes appended after the parameters.
    virtual void writeExtraState(std::vector<std::uint8_t>& out);
    // Host thread of a set-chunk request; only for a non-empty, whole block.
    virtual void readExtraState(const std::uint8_t* data, std::uint32_t size);
    // Host thread; true when it filled `text` instead of the standard display.
    virtual bool formatParameter(std::int32_t index, std::string& text, float plain);

    // Audio thread: one host block of at least one frame, with the format
    // layer's transport and MIDI out (framework/process_block.cpp).
    void processBlock(float** inputs, float** outputs, std::int32_t frames, BlockHost& host);

    // Value store. Indices are host parameter indices; invalid ones are ignored.
    int addParameter(const Parameter& parameter);  // constructor only
    void setNormalisedValue(std::int32_t index, float value);
    float normalisedValue(std::int32_t index) const;
    void setPlainValue(std::int32_t index, float plain);
    float plainValue(std::int32_t index) const;
    std::string parameterDisplayText(std::int32_t index);
    int parameterCount() const { return static_cast<int>(parameters.size()); }
    bool isValidParameter(std::int32_t index) const { return index >= 0 && index < parameterCount(); }

    // Programs. The table is filled by the constructor only and never changes.
    void addProgram(std::string name, std::vector<float> values);
    // Host thread: applies the program's plain values and makes the next block
    // reset; an invalid index changes nothing.
    void setProgram(std::int32_t index);
    // "Default" while the table is empty; "" when currentProgram names no program.
    const char* currentProgramName() const;
    // Null for an index the host may not ask for.
    const char* programName(std::int32_t index) const;

    // Host thread, sent while the effect is suspended; the next resume or block prepares.
    void setSampleRate(double rate);
    void setBlockSize(std::int32_t frames);
    // Host thread that switches the effect on: prepares if needed, resets and
    // empties the MIDI input. If prepare throws, the effect stays unprepared and
    // the exception reaches the caller. Never while a block runs: preparing
    // resizes the buffers the block reads, and keeping that apart is the host's
    // duty, as for the rate and block size before it.
    void resume();

    // Any host thread, also several at once. The bytes are the calling thread's
    // own and stay valid until its next call or destruction, and after the
    // thread ends until ChunkSlots::kRetiredKept more threads that asked have
    // ended after it; if memory runs out its previous chunk is kept.
    const std::vector<std::uint8_t>& writeStateChunk();
    // Host thread of a set-chunk request; true when the chunk was accepted.
    bool readStateChunk(const void* data, std::int64_t size);

    const char* effectName = nullptr;
    const char* vendorName = nullptr;
    std::int32_t uniqueId = 0;
    std::int32_t version = 0;
    bool isSynth = false;
    std::int32_t numInputs = 2;
    std::int32_t numOutputs = 2;
    bool receivesMidi = false;
    bool sendsMidi = false;
    std::int32_t initialDelay = 0;
    std::int32_t tailSize = 0;
    std::vector<Parameter> parameters;
    // One separately allocated cell per parameter, so cells never move; read and
    // written whole as atomics by the host's threads and the audio thread
    // (release stores, so that a chunk can tell a program or chunk write apart).
    std::vector<std::unique_ptr<std::atomic<float>>> parameterValues;
    std::vector<Program> programs;
    std::int32_t currentProgram = 0;
    double sampleRate = 44100.0;
    std::int32_t blockSize = 128;
    bool prepared = false;
    std::atomic<bool> stateChanged{false};
    ChunkSlots chunkBuffers;
    // Counted around every write of many values (program, chunk), so that a
    // chunk built meanwhile is built again instead of mixing two states.
    std::atomic<std::uint32_t> stateWritesStarted{0};
    std::atomic<std::uint32_t> stateWritesFinished{0};
    MidiEvent midiIn[kMidiQueueCapacity] = {};
    std::int32_t midiInCount = 0;
    MidiEvent midiOut[kMidiQueueCapacity] = {};
    std::int32_t midiOutCount = 0;

private:
    // Marks one write of many values for as long as it lives.
    class StateWrite {
    public:
        explicit StateWrite(Plugin& plugin);
        ~StateWrite();
        StateWrite(const StateWrite&) = delete;
        StateWrite& operator=(const StateWrite&) = delete;

    private:
        Plugin& plugin_;
    };

    // Writes the whole chunk into `at`, sized for it by writeStateChunk, from
    // values that no program or chunk write changed meanwhile, as far as a
    // bounded number of attempts gets one.
    void fillChunk(std::uint8_t* at, const std::vector<std::uint8_t>& extra) const;
    // One attempt at it: true when no such write started or ran meanwhile.
    bool fillChunkOnce(std::uint8_t* at, const std::vector<std::uint8_t>& extra) const;
    // Stores an already clamped, non-NaN value and notifies the effect.
    void storeNormalised(std::int32_t index, float normalised);
};

}  // namespace zrn
