// Tempo, bar position, grab lengths and gate phase.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <string>

#include "engine/engine_harness.h"
#include "engine/timing.h"

using namespace engine_test;
using namespace morrowvane;

namespace {

struct TempoCase {
    bool valid;
    double tempo;
    double bpm;
};

TEST(EngineTiming, TempoIsClampedAndDefaults) {
    const TempoCase cases[] = {{true, 140.0, 140.0},
                               {true, 500.0, 300.0},
                               {true, 10.0, 30.0},
                               {false, 90.0, 120.0},
                               {true, std::nan(""), 120.0},
                               {true, std::numeric_limits<double>::infinity(), 120.0},
                               {true, -std::numeric_limits<double>::infinity(), 120.0}};
    for (const TempoCase& c : cases) {
        ProcessContext context;
        context.tempoValid = c.valid;
        context.tempo = c.tempo;
        EXPECT_EQ(blockTempo(context), c.bpm) << c.tempo << (c.valid ? " valid" : " invalid");
    }
}

struct PositionCase {
    bool playing;
    bool valid;
    double ppq;
    double phase;
};

TEST(EngineTiming, BarPositionFollowsThePlayingHostOnly) {
    const PositionCase cases[] = {{true, true, 9.5, 1.5},    {true, true, -1.0, 3.0},
                                  {true, true, 4.0, 0.0},    {false, true, 9.5, 0.7},
                                  {true, false, 9.5, 0.7},   {true, true, std::nan(""), 0.7},
                                  {true, true, 1e9 + 2.25, 2.25}};
    for (const PositionCase& c : cases) {
        ProcessContext context;
        context.isPlaying = c.playing;
        context.ppqPositionValid = c.valid;
        context.ppqPosition = c.ppq;
        EXPECT_EQ(barPhase(context, 0.7), c.phase) << c.ppq;
    }
}

struct GrabCase {
    int index;
    double bpm;
    double rate;
    std::int32_t frames;
};

TEST(EngineTiming, GrabDivisionsInFrames) {
    const GrabCase cases[] = {
        {6, 120, 44100, 88200},     // 1 bar
        {0, 120, 44100, 1378},      // 1/64: 1378.125
        {11, 120, 44100, 0},        // Full
        {10, 30, 44100, 5644800},   // 16 bars at 30 bpm: exactly the ring less two frames
        {0, 300, 100, 2},           // shorter than two frames
        {3, 120, 48000, 12000},     // 1/8
    };
    for (const GrabCase& c : cases) {
        const double beatsPerFrame = c.bpm / (c.rate * 60.0);
        const auto ring = static_cast<std::int32_t>(std::ceil(128.0 * c.rate) + 2);
        EXPECT_EQ(grabFrames(c.index, beatsPerFrame, ring), c.frames) << "index " << c.index;
    }
}

TEST(EngineTiming, ChoiceIndicesRoundAndClamp) {
    EXPECT_EQ(choiceIndex(5.5f, 11), 6);
    EXPECT_EQ(choiceIndex(-0.6f, 11), 0);
    EXPECT_EQ(choiceIndex(40.0f, 12), 12);
    EXPECT_EQ(choiceIndex(3.49f, 4), 3);
}

struct ChoiceCase {
    ParameterIndex parameter;
    const Choice* table;
    std::int32_t size;
    const char* defaultLabel;
};

class ChoiceTable : public ::testing::TestWithParam<ChoiceCase> {};

// The host sees each table's labels in its order, and a plain value past the
// last label reads as the last.
TEST_P(ChoiceTable, DescriptorAndLookupWalkTheTable) {
    const ChoiceCase c = GetParam();
    const zrn::Parameter p = makeParameter(c.parameter);
    ASSERT_EQ(p.choices.size(), static_cast<std::size_t>(c.size));
    for (std::int32_t i = 0; i < c.size; ++i) EXPECT_EQ(p.choices[static_cast<std::size_t>(i)], c.table[i].label);
    EXPECT_EQ(p.maxValue, static_cast<float>(c.size - 1));
    EXPECT_EQ(p.choices[static_cast<std::size_t>(p.defaultValue)], c.defaultLabel);
    EXPECT_EQ(choiceIndex(static_cast<float>(c.size) + 3.0f, c.size - 1), c.size - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Parameters, ChoiceTable,
    ::testing::Values(ChoiceCase{kTime, kTimeChoices, std::size(kTimeChoices), "Release"},
                      ChoiceCase{kGate, kGateChoices, std::size(kGateChoices), "Off"},
                      ChoiceCase{kGrabDivision, kGrabChoices, std::size(kGrabChoices), "Full"}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::to_string(info.param.parameter); });

// Every grab label with a length is that many quarter notes of frames.
TEST(EngineTiming, EveryGrabLabelSpansItsBeats) {
    const double beatsPerFrame = 120.0 / (48000.0 * 60.0);
    for (std::int32_t i = 0; i <= lastIndex(kGrabChoices); ++i) {
        const double beats = kGrabChoices[i].beats;
        const std::int32_t expected = beats == 0.0 ? 0 : static_cast<std::int32_t>(std::round(beats * 24000.0));
        EXPECT_EQ(grabFrames(i, beatsPerFrame, 6144002), expected) << kGrabChoices[i].label;
    }
}

TEST(EngineTiming, GatePhaseFromTheBarPosition) {
    EXPECT_EQ(gatePhaseAt(0.75, 0.5), 0.5);   // "1/8" at beat 0.75
    EXPECT_EQ(gatePhaseAt(3.5, 1.0), 0.5);
    EXPECT_EQ(gatePhaseAt(0.0, 0.125), 0.0);
}

TEST(EngineTiming, LoggedBlockValuesAt120BpmAnd44100Hz) {
    EngineHarness h(44100.0, 128);
    h.enableLog();
    h.host.tempoValid = true;
    h.host.tempo = 120.0;
    h.setChoice(kGrabDivision, "1 bar");
    h.run(128, silence());
    const DebugEvent* knobs = h.last("knobs");
    ASSERT_NE(knobs, nullptr);
    EXPECT_EQ(knobs->bpm, 120.0);
    EXPECT_EQ(knobs->requested_frames, 88200);
    EXPECT_EQ(knobs->grab_index, 6);
    EXPECT_EQ(knobs->time_index, 0);
    EXPECT_FLOAT_EQ(static_cast<float>(knobs->raw_grab), 6.0f / 11.0f);
}

TEST(EngineTiming, BeatPhaseRunsFreeWhileStoppedAndWraps) {
    EngineHarness h(1000.0, 100);
    h.host.tempoValid = true;
    h.host.tempo = 120.0;  // two beats a second: 0.002 beats a frame
    h.run(1000, silence());
    EXPECT_NEAR(h.fx.state.clock.beatPhase, 2.0, 1e-9);
    h.run(1500, silence());
    EXPECT_NEAR(h.fx.state.clock.beatPhase, 1.0, 1e-9) << "wrapped once past four beats";
    h.host.isPlaying = true;
    h.host.ppqPositionValid = true;
    h.host.ppqPosition = 9.5;
    h.run(1, silence());
    EXPECT_NEAR(h.fx.state.clock.beatPhase, 1.5 + 0.002, 1e-12);
}

TEST(EngineTiming, ReleaseKeepsTheLastDivisionsRate) {
    EngineHarness h(1000.0, 100);
    EXPECT_EQ(h.fx.state.clock.lastTimeIndex, 5) << "\"1 bar\" before any division was chosen";
    h.setChoice(kTime, "4 bars");
    h.run(100, silence());
    h.setChoice(kTime, kTimeRelease);
    h.run(100, silence());
    EXPECT_EQ(h.fx.state.clock.lastTimeIndex, 7);
}

}  // namespace
