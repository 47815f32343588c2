// The sample rates at the ends of what the effect runs at, through both
// builds as hosts load them: the VST library (which gets the rate as a float)
// and the LV2 bundle through lilv (as a double). At a rate it runs at, every
// output of a finite input is finite; at one it does not, from positive
// numbers far too small to be a rate to one above 768 kHz, the effect leaves
// the audio alone: a separate output buffer is silence, as the framework
// clears it before every block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/controls.h"
#include "engine/morrowvane.h"
#include "support/loaded_plugin.h"
#include "support/lv2_host.h"
#include "support/recording_host.h"

using namespace morrowvane;

namespace {

using namespace testing_host;

constexpr std::uint32_t kFirstControl = 5;
constexpr int kFrames = 64;
constexpr int kBlocks = 24;
constexpr float kStale = 7.0f;

struct RateCase {
    double rate;
    bool lv2Runs;
    bool vstRuns;  // at the rate rounded to a float
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << c.rate; }

RateCase both(double rate, bool runs) { return {rate, runs, runs}; }

// Every part that derives a quantity from the rate at work: a tempo-synced
// loop, pitch, a long grain and the LFO, on bursts of a tone that the
// detector takes; the gate at its finest for the first half of the blocks
// (at 1 Hz it closes every frame), then off, so that the rest must sound.
constexpr float kSettings[morrowvane::kParameterCount] = {0.5f, 0.4f, 1.0f, 0.5f, 0.8f, 0.7f, 0.6f, 0.3f};
constexpr int kGatedBlocks = kBlocks / 2;

std::vector<float> inputBlock(int block) {
    std::vector<float> samples(kFrames, 0.0f);
    if (block % 4 >= 2) return samples;
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.5f * std::sin(0.3f * static_cast<float>(i));
    return samples;
}

// What a format's blocks left in output buffers that held kStale before.
struct Outcome {
    int silent = 0;
    int stale = 0;
    int nonFinite = 0;
    int total = 0;
    int ungatedSilent = 0;
    int ungated = 0;
    void add(const std::vector<float>& out, bool gated) {
        for (float v : out) {
            silent += v == 0.0f ? 1 : 0;
            stale += v == kStale ? 1 : 0;
            nonFinite += std::isfinite(v) ? 0 : 1;
            ++total;
            if (gated) continue;
            ungatedSilent += v == 0.0f ? 1 : 0;
            ++ungated;
        }
    }
};

void expectOutcome(bool runs, const Outcome& o, const char* format) {
    EXPECT_EQ(o.stale, 0) << format << ": outputs the framework did not clear";
    if (runs) {
        EXPECT_EQ(o.nonFinite, 0) << format << ": non-finite outputs of a finite input";
        EXPECT_LT(o.ungatedSilent, o.ungated) << format << ": the effect sounded nothing without the gate";
    } else {
        EXPECT_EQ(o.silent, o.total) << format << ": sound at a rate the effect does not run at (" << o.nonFinite
                                     << " non-finite)";
    }
}

class SampleRateBoundary : public ::testing::TestWithParam<RateCase> {};

// The VST build, resumed at the rate as a host sends it: a float.
TEST_P(SampleRateBoundary, Vst) {
    const RateCase& c = GetParam();
    LoadedPlugin plugin;
    ASSERT_TRUE(plugin.loaded()) << plugin.error();
    RecordingHost host;
    AEffect* e = plugin.create(RecordingHost::callback());
    ASSERT_NE(e, nullptr);
    for (VstInt32 i = 0; i < morrowvane::kParameterCount; ++i) e->setParameter(e, i, kSettings[i]);
    dispatch(e, effSetBlockSize, 0, kFrames);
    dispatch(e, effSetSampleRate, 0, 0, nullptr, static_cast<float>(c.rate));
    dispatch(e, effMainsChanged, 0, 1);
    Outcome outcome;
    for (int block = 0; block < kBlocks; ++block) {
        if (block == kGatedBlocks) e->setParameter(e, morrowvane::kGate, 0.0f);
        std::vector<float> in = inputBlock(block);
        std::vector<float> left(kFrames, kStale), right(kFrames, kStale);
        float* ins[2] = {in.data(), in.data()};
        float* outs[2] = {left.data(), right.data()};
        e->processReplacing(e, ins, outs, kFrames);
        outcome.add(left, block < kGatedBlocks);
        outcome.add(right, block < kGatedBlocks);
    }
    closeEffect(e);
    expectOutcome(c.vstRuns, outcome, "VST");
}

// The LV2 build, instantiated at the rate by lilv.
TEST_P(SampleRateBoundary, Lv2) {
    const RateCase& c = GetParam();
    const Lv2World world;
    ASSERT_NE(world.plugin, nullptr);
    Lv2Instance lv2(world, c.rate, kFrames);
    ASSERT_TRUE(lv2.created()) << "a positive rate is instantiated";
    const Morrowvane table;
    for (std::uint32_t i = 0; i < morrowvane::kParameterCount; ++i)
        lv2.setControl(kFirstControl + i, table.parameters[i].toPlain(kSettings[i]));
    lv2.outputFill = kStale;
    Outcome outcome;
    for (int block = 0; block < kBlocks; ++block) {
        if (block == kGatedBlocks) lv2.setControl(kFirstControl + morrowvane::kGate, 0.0f);
        lv2.run(inputBlock(block));
        outcome.add(lv2.left(), block < kGatedBlocks);
        outcome.add(lv2.right(), block < kGatedBlocks);
    }
    expectOutcome(c.lv2Runs, outcome, "LV2");
}

INSTANTIATE_TEST_SUITE_P(
    Rates, SampleRateBoundary,
    ::testing::Values(both(4.9e-324, false), both(1e-310, false), both(2.2250738585072014e-308, false),
                      both(2.3e-308, false), both(1e-300, false),
                      // The smallest float and the smallest normal one, as a VST host can send them.
                      both(1.401298464324817e-45, false), both(1.1754943508222875e-38, false), both(0.5, false),
                      // Just below 1 Hz as a float, and as a double, which rounds to 1 as a float.
                      both(0.99999994039535522, false), RateCase{0.99999999999999989, false, true},
                      both(1.0, true), both(8000.0, true), both(44100.0, true), both(768001.0, false)),
    [](const ::testing::TestParamInfo<RateCase>& info) {
        // 4.9e-324 is "Hz4p9406564584124654em324".
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", info.param.rate);
        std::string name = "Hz";
        for (const char* c = text; *c != '\0'; ++c) name += *c == '.' ? 'p' : *c == '-' ? 'm' : *c == '+' ? 'P' : *c;
        return name;
    });

}  // namespace
