// A test effect that records what the process entry hands it, without
// allocating on the audio thread, and a few helpers to drive it through the
// record's audio callback as a host does.
#pragma once

#include "support/recording_host.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/plugin.h"
#include "host/boundary.h"
#include "host/effect_record.h"
#include "framework/flush_to_zero.h"
#include "support/flush_bits.h"

namespace probe {

constexpr int kRecordedSamples = 8;
constexpr int kMaxCalls = 32;

class ProbeEffect final : public zrn::Plugin {
public:
    // What the effect does when called.
    bool throwOnPrepare = false;
    bool throwInProcess = false;
    int outgoingToQueue = 0;        // events appended to midiOut in process
    static constexpr int kNoClaim = INT_MIN;
    int outgoingCountToClaim = kNoClaim;  // otherwise midiOutCount is set to this afterwards

    // What it saw.
    char calls[kMaxCalls] = {};  // 'P' prepare, 'R' reset, 'X' process
    int callCount = 0;
    std::int32_t preparedBlockSize = 0;
    double preparedSampleRate = 0.0;
    std::int32_t blockSizeInPrepare = 0;
    zrn::FloatControlWord controlInPrepare = 0;
    zrn::FloatControlWord controlInProcess = 0;
    float denormalInputInProcess = -1.0f;   // a denormal times one
    float denormalResultInProcess = -1.0f;  // two small normals whose product is denormal
    std::uint32_t scaledDenormalInProcess = 1;  // bits of a denormal times 2^24 (normal)
    zrn::ProcessContext context;
    zrn::MidiEvent midi[zrn::kMidiQueueCapacity] = {};
    float outputsAtStart[2][kRecordedSamples] = {};
    bool outputPresent[2] = {};

    std::string callLog() const { return std::string(calls, static_cast<std::size_t>(callCount)); }
    int countOf(char call) const {
        int n = 0;
        for (int i = 0; i < callCount; ++i) n += calls[i] == call;
        return n;
    }
    void forgetCalls() { callCount = 0; }

    void prepare(std::int32_t maxBlockSize, double rate) override {
        note('P');
        preparedBlockSize = maxBlockSize;
        preparedSampleRate = rate;
        blockSizeInPrepare = blockSize;
        controlInPrepare = zrn::readFloatControl();
        if (throwOnPrepare) throw std::bad_alloc();
    }

    void reset() override { note('R'); }

    void process(zrn::ProcessContext& c) override {
        note('X');
        controlInProcess = zrn::readFloatControl();
        volatile float denormal = 1e-39f;
        volatile float one = 1.0f;
        volatile float small = 1e-20f;
        denormalInputInProcess = denormal * one;
        denormalResultInProcess = small * small;
        scaledDenormalInProcess = testing_host::scaledDenormalBits();
        context = c;
        for (int i = 0; i < c.numMidiEvents && i < zrn::kMidiQueueCapacity; ++i) midi[i] = c.midiEvents[i];
        for (int ch = 0; ch < 2; ++ch) {
            outputPresent[ch] = ch < c.numOutputs && c.outputs[ch] != nullptr;
            if (!outputPresent[ch]) continue;
            for (int i = 0; i < kRecordedSamples && i < c.numFrames; ++i) outputsAtStart[ch][i] = c.outputs[ch][i];
        }
        for (int i = 0; i < outgoingToQueue && midiOutCount < zrn::kMidiQueueCapacity; ++i)
            midiOut[midiOutCount++] = outgoingEvent(i);
        if (outgoingCountToClaim != kNoClaim) midiOutCount = outgoingCountToClaim;
        if (throwInProcess) throw std::runtime_error("process failed");
    }

    // The i-th event the effect sends; every byte distinct enough to spot a mix-up.
    static zrn::MidiEvent outgoingEvent(int i) {
        zrn::MidiEvent e;
        e.deltaFrames = (i * 3) % 64;
        e.status = static_cast<std::uint8_t>(0x90 | (i & 0x0f));
        e.data1 = static_cast<std::uint8_t>(i & 0x7f);
        e.data2 = static_cast<std::uint8_t>((i * 5 + 1) & 0x7f);
        e.size = 3;
        return e;
    }

private:
    void note(char call) {
        if (callCount < kMaxCalls) calls[callCount++] = call;
    }
};

inline zrn::Plugin* makeProbe() { return new ProbeEffect(); }

inline ProbeEffect& probeOf(AEffect* effect) { return *static_cast<ProbeEffect*>(effect->object); }

inline void queueMidi(zrn::Plugin& plugin, std::int32_t deltaFrames, std::uint8_t tag) {
    zrn::MidiEvent e;
    e.deltaFrames = deltaFrames;
    e.status = 0x90;
    e.data1 = tag;
    e.data2 = 100;
    e.size = 3;
    plugin.midiIn[plugin.midiInCount++] = e;
}

// Two input and two output channels of `frames` samples, with a few guard
// samples behind each so that a fill running past the block shows.
struct StereoBuffers {
    static constexpr int kGuard = 4;
    static constexpr float kInput0 = 0.25f;
    static constexpr float kInput1 = -0.5f;
    static constexpr float kStale = 7.0f;

    explicit StereoBuffers(int frames) : frames(frames) {
        for (int ch = 0; ch < 2; ++ch) {
            input[ch].assign(static_cast<std::size_t>(frames + kGuard), ch == 0 ? kInput0 : kInput1);
            output[ch].assign(static_cast<std::size_t>(frames + kGuard), kStale);
            ins[ch] = input[ch].data();
            outs[ch] = output[ch].data();
        }
    }

    int frames;
    std::vector<float> input[2];
    std::vector<float> output[2];
    float* ins[2];
    float* outs[2];
};

inline void runBlock(AEffect* effect, StereoBuffers& b) { effect->processReplacing(effect, b.ins, b.outs, b.frames); }

// Restores the test thread's control register however a test leaves it.
class ControlRegisterKeeper {
public:
    ControlRegisterKeeper() : saved_(zrn::readFloatControl()) {}
    ~ControlRegisterKeeper() { zrn::writeFloatControl(saved_); }

private:
    zrn::FloatControlWord saved_;
};

// A probe effect created through the real record, with a recording host.
class ProcessEntry : public ::testing::Test {
protected:
    void SetUp() override {
        effect = host::createEffect(testing_host::RecordingHost::callback(), &makeProbe);
        ASSERT_NE(effect, nullptr);
        host.calls.clear();
    }
    void TearDown() override { host::destroyEffect(effect); }
    ProbeEffect& fx() { return probeOf(effect); }
    void block(int frames) {
        StereoBuffers b(frames);
        runBlock(effect, b);
    }

    testing_host::RecordingHost host;
    AEffect* effect = nullptr;
};

}  // namespace probe
