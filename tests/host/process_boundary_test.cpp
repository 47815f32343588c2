// The audio callback of the built library, driven as a host drives it: blocks
// that must not run, output buffers, missing channel arrays, and the time
// request with the processor flushing denormals while the plug-in has control.
#include <gtest/gtest.h>

#include <vector>

#include "framework/flush_to_zero.h"
#include "support/flush_bits.h"
#include "support/loaded_plugin.h"
#include "support/recording_host.h"

using namespace testing_host;

namespace {

// Outputs are prefilled with 7.0 and inputs with 0.25, so an exact compare tells an untouched
// buffer from a cleared one (0.0) and from one that carries the input.
constexpr float kStale = 7.0f;
constexpr float kSignal = 0.25f;

// Each test gets one effect made by the loaded library and a host that logs its requests. The
// effect is closed in TearDown, before the members are destroyed, so both the library and the host
// outlive it.
class ProcessBoundary : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(plugin.loaded()) << plugin.error();
        effect = plugin.create(RecordingHost::callback());
        ASSERT_NE(effect, nullptr);
        // Requests made while the effect was being created are dropped, so the tests can expect
        // exact call counts for their own blocks.
        host.calls.clear();
        // Inside a time request the plug-in has control of the audio thread.
        host.handler = [this](AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float, VstIntPtr& answer) {
            // The request arrives in the middle of processReplacing on the same thread, so this
            // reads the control word the plug-in is running with at that moment.
            if (opcode == audioMasterGetTime) controlDuringRequests.push_back(zrn::readFloatControl());
            // The pointer is looked up at each request, which lets a test change the answer
            // between two blocks.
            answer = reinterpret_cast<VstIntPtr>(host.timeInfo);
            return opcode == audioMasterGetTime;
        };
    }
    void TearDown() override {
        // googletest runs TearDown even after a fatal failure in SetUp, when no effect may exist.
        if (effect != nullptr) closeEffect(effect);
    }

    LoadedPlugin plugin;
    RecordingHost host;
    AEffect* effect = nullptr;
    std::vector<zrn::FloatControlWord> controlDuringRequests;
};

TEST_F(ProcessBoundary, TooFewFramesTouchNothing) {
    std::vector<float> in(16, kSignal), out0(16, kStale), out1(16, kStale);
    float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {out0.data(), out1.data()};
    // Zero and negative counts must return before the buffers are cleared and before the host is
    // asked for the time.
    for (VstInt32 frames : {0, -1, -4096}) effect->processReplacing(effect, ins, outs, frames);
    EXPECT_TRUE(host.calls.empty());
    for (std::size_t i = 0; i < 16; ++i) {
        ASSERT_EQ(out0[i], kStale);
        ASSERT_EQ(out1[i], kStale);
    }
}

TEST_F(ProcessBoundary, InPlaceOutputKeepsItsSamplesAndASeparateOneIsCleared) {
    constexpr int kFrames = 64;
    // One extra sample behind separate stays at 7.0 unless the clearing runs past frame 63.
    std::vector<float> left(kFrames + 1, kSignal), right(kFrames, 0.0f), separate(kFrames + 1, kStale);
    float* ins[2] = {left.data(), right.data()};
    // The first output is the first input's own buffer. Clearing it would destroy the signal
    // before the effect could read it, so it must keep 0.25 while separate goes from 7.0 to 0.0.
    float* outs[2] = {left.data(), separate.data()};
    effect->processReplacing(effect, ins, outs, kFrames);
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_EQ(left[i], kSignal) << i;
        ASSERT_EQ(separate[i], 0.0f) << i;
    }
    EXPECT_EQ(separate[kFrames], kStale) << "nothing past the block";
}

TEST_F(ProcessBoundary, NullChannelArraysAreNeverRead) {
    constexpr int kFrames = 32;
    std::vector<float> a(kFrames, kStale), b(kFrames, kStale), in(kFrames, kSignal);
    float* outs[2] = {a.data(), b.data()};
    float* ins[2] = {in.data(), in.data()};
    // Without an input array no output can count as in place, so both must be cleared.
    effect->processReplacing(effect, nullptr, outs, kFrames);
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_EQ(a[i], 0.0f);
        ASSERT_EQ(b[i], 0.0f);
    }
    effect->processReplacing(effect, ins, nullptr, kFrames);
    effect->processReplacing(effect, nullptr, nullptr, kFrames);
    for (float s : in) ASSERT_EQ(s, kSignal);
    EXPECT_EQ(host.countOf(audioMasterGetTime), 3) << "every block still runs";
}

TEST_F(ProcessBoundary, EachBlockAsksForTimeOnceWhileFlushingDenormals) {
    VstTimeInfo info{};
    info.flags = kVstTempoValid | kVstTransportPlaying;
    info.tempo = 100.0;
    std::vector<float> in(128, kSignal), out0(128), out1(128);
    float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {out0.data(), out1.data()};
    const zrn::FloatControlWord before = zrn::readFloatControl();
    ASSERT_EQ(before & zrn::kFlushToZeroBits, 0u) << "the test thread starts without flushing";

    // The null answer sits between two valid ones, so a block must cope with a host that has no
    // time information and the next one must still ask. The cast gives the braced list a single
    // element type.
    for (VstTimeInfo* answer : {&info, static_cast<VstTimeInfo*>(nullptr), &info}) {
        host.timeInfo = answer;
        effect->processReplacing(effect, ins, outs, 128);
        EXPECT_EQ(zrn::readFloatControl(), before) << "restored after every block";
    }

    // This counts requests of every kind, so three blocks may cause three time requests and
    // nothing else.
    ASSERT_EQ(host.calls.size(), 3u);
    for (const HostCall& call : host.calls) {
        EXPECT_FALSE(call.effectWasNull);
        EXPECT_EQ(call.opcode, audioMasterGetTime);
        EXPECT_EQ(call.index, 0);
        EXPECT_EQ(call.value, 0x3e00);
        EXPECT_TRUE(call.ptrWasNull);
        EXPECT_EQ(call.opt, 0.0f);
    }
    ASSERT_EQ(controlDuringRequests.size(), 3u);
    // The engine's arithmetic may raise sticky status flags; the mode bits must be exact.
    for (zrn::FloatControlWord word : controlDuringRequests) {
        EXPECT_EQ(word & ~zrn::kFloatStatusBits, (before | zrn::kFlushToZeroBits) & ~zrn::kFloatStatusBits);
        // The check above uses the framework's own constant and would agree with a wrong one. This
        // one takes the bits from the test support header instead.
        const auto flush = static_cast<zrn::FloatControlWord>(testing_host::kFlushBitsAsDocumented);
        EXPECT_EQ(word & flush, flush) << "the architecture's flush bits, " << std::hex << word;
    }
}

}  // namespace
