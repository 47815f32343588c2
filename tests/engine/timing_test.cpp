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

// One row: what the host reports and the tempo `blockTempo` must return for it. The rows fix the
// range at 30 to 300 bpm and the fallback at 120.
struct TempoCase {
    bool valid;
    double tempo;
    double bpm;
};

TEST(EngineTiming, TempoIsClampedAndDefaults) {
    // A finite tempo out of range goes to the nearer limit, so 500 gives 300 and 10 gives 30. An
    // invalid or non-finite one gives 120 instead; infinity in particular must not end up at 300.
    const TempoCase cases[] = {{true, 140.0, 140.0},
                               {true, 500.0, 300.0},
                               {true, 10.0, 30.0},
                               {false, 90.0, 120.0},
                               {true, std::nan(""), 120.0},
                               {true, std::numeric_limits<double>::infinity(), 120.0},
                               {true, -std::numeric_limits<double>::infinity(), 120.0}};
    for (const TempoCase& c : cases) {
        zrn::ProcessContext context;
        context.tempoValid = c.valid;
        context.tempo = c.tempo;
        EXPECT_EQ(blockTempo(context), c.bpm) << c.tempo << (c.valid ? " valid" : " invalid");
    }
}

// `phase` is the expected position within a bar of four quarter notes, so it lies in [0, 4).
struct PositionCase {
    bool playing;
    bool valid;
    double ppq;
    double phase;
};

TEST(EngineTiming, BarPositionFollowsThePlayingHostOnly) {
    // The position wraps upwards for negative values: 9.5 - 8 = 1.5, but -1.0 + 4 = 3.0, as in a
    // pre-roll. The last row is exact because 1e9 is a multiple of 4 and 2.25 has an exact binary
    // form.
    const PositionCase cases[] = {{true, true, 9.5, 1.5},    {true, true, -1.0, 3.0},
                                  {true, true, 4.0, 0.0},    {false, true, 9.5, 0.7},
                                  {true, false, 9.5, 0.7},   {true, true, std::nan(""), 0.7},
                                  {true, true, 1e9 + 2.25, 2.25}};
    for (const PositionCase& c : cases) {
        zrn::ProcessContext context;
        context.isPlaying = c.playing;
        context.ppqPositionValid = c.valid;
        context.ppqPosition = c.ppq;
        // The 0.7 stands for the engine's own running phase. It must come back untouched when the
        // host is stopped, marks its position invalid or reports NaN, and no valid row expects
        // 0.7, so the two sources can't be confused.
        EXPECT_EQ(barPhase(context, 0.7), c.phase) << c.ppq;
    }
}

// `frames` is the expected grab length after rounding and after both limits: at least two frames,
// at most the ring less two. 0 means no fixed length, as for "Full".
struct GrabCase {
    int index;
    double bpm;
    double rate;
    std::int32_t frames;
    std::int32_t ring = 0;  // 0: the rings of 128 seconds and two frames at `rate`
};

TEST(EngineTiming, GrabDivisionsInFrames) {
    // A row's length is its beats times rate x 60 / bpm. One bar at 120 bpm and 44100 Hz is 4 x
    // 22050 = 88200. The fifth row works out at 0.0625 x 20 = 1.25 frames and is raised to 2; the
    // last at 64 x 500 = 32000 and is cut to 998.
    const GrabCase cases[] = {
        {6, 120, 44100, 88200},     // 1 bar
        {0, 120, 44100, 1378},      // 1/64: 1378.125
        {11, 120, 44100, 0},        // Full
        {10, 30, 44100, 5644800},   // 16 bars at 30 bpm: exactly the ring less two frames
        {0, 300, 100, 2},           // shorter than two frames
        {3, 120, 48000, 12000},     // 1/8
        {10, 120, 1000, 998, 1000},  // 16 bars, longer than a short history: the history less two frames
    };
    for (const GrabCase& c : cases) {
        const double beatsPerFrame = c.bpm / (c.rate * 60.0);
        // At 44100 Hz this gives 5644802 frames, so the 16 bars at 30 bpm, 64 x 88200 = 5644800,
        // just fit without being cut.
        const auto ring = c.ring != 0 ? c.ring : static_cast<std::int32_t>(std::ceil(128.0 * c.rate) + 2);
        EXPECT_EQ(grabFrames(c.index, beatsPerFrame, ring), c.frames) << "index " << c.index;
    }
}

// The second argument is the last valid index, not the number of choices. Rounding comes with
// clamping at both ends: -0.6 would round to -1 and gives 0, and 40 gives 12.
TEST(EngineTiming, ChoiceIndicesRoundAndClamp) {
    EXPECT_EQ(choiceIndex(5.5f, 11), 6);
    EXPECT_EQ(choiceIndex(-0.6f, 11), 0);
    EXPECT_EQ(choiceIndex(40.0f, 12), 12);
    EXPECT_EQ(choiceIndex(3.49f, 4), 3);
}

// Ties a parameter to the table behind it. `size` counts the labels, so the last valid index is
// `size - 1`.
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
    // This has to stop the test on a mismatch, since the loop below indexes `p.choices` by the
    // table's size.
    ASSERT_EQ(p.choices.size(), static_cast<std::size_t>(c.size));
    for (std::int32_t i = 0; i < c.size; ++i) EXPECT_EQ(p.choices[static_cast<std::size_t>(i)], c.table[i].label);
    // The plain value is the index itself, so the range ends at the last index and the default
    // value can be used directly to look up its label.
    EXPECT_EQ(p.maxValue, static_cast<float>(c.size - 1));
    EXPECT_EQ(p.choices[static_cast<std::size_t>(p.defaultValue)], c.defaultLabel);
    EXPECT_EQ(choiceIndex(static_cast<float>(c.size) + 3.0f, c.size - 1), c.size - 1);
}

// The generated test names are the parameter numbers. They stay unique only while each parameter
// has a single row here.
INSTANTIATE_TEST_SUITE_P(
    Parameters, ChoiceTable,
    ::testing::Values(ChoiceCase{kTime, kTimeChoices, std::size(kTimeChoices), "Release"},
                      ChoiceCase{kGate, kGateChoices, std::size(kGateChoices), "Off"},
                      ChoiceCase{kGrabDivision, kGrabChoices, std::size(kGrabChoices), "Full"}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::to_string(info.param.parameter); });

// What each label of "Time", "Gate" and "Grab Division" spans, in frames at
// 1000 Hz, where a quarter note is 500 frames at 120 bpm and 400 at 150 bpm:
// the loop's cycle, the gate's cycle, the length of the grab.
struct SpanCase {
    // Rows name their choice by label rather than index, so a reordered table still finds the
    // right entry. `frames` is fractional because a "1/32" gate at 120 bpm lasts 62.5 frames.
    ParameterIndex parameter;
    const char* label;
    double bpm;
    double frames;  // 0: no span of its own ("Off", "Full")
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// `SpanCase`. The suite below has no name generator, which leaves this text to tell which row
// failed.
void PrintTo(const SpanCase& c, std::ostream* os) {
    *os << (c.parameter == kTime ? "Time " : c.parameter == kGate ? "Gate " : "Grab ") << c.label << " at " << c.bpm
        << " bpm";
}

// The parameter must pick the table, because labels such as "1/16" occur in all three at different
// indices.
std::int32_t indexOf(const SpanCase& c) {
    return c.parameter == kTime   ? labelIndex(kTimeChoices, c.label)
           : c.parameter == kGate ? labelIndex(kGateChoices, c.label)
                                  : labelIndex(kGrabChoices, c.label);
}

class LabelSpan : public ::testing::TestWithParam<SpanCase> {};

// Phases are compared after 37 frames, which no span here divides.
TEST_P(LabelSpan, SpansItsBeatsAtTheHostTempo) {
    const SpanCase& c = GetParam();
    const std::int32_t index = indexOf(c);
    // A label that its table lacks stops the test here, before a negative index is used as a
    // choice.
    ASSERT_GE(index, 0) << c.label;
    EngineHarness h(1000.0, 37);
    h.enableLog();
    h.host.tempoValid = true;
    h.host.tempo = c.bpm;
    // The zero check avoids dividing by zero and gives "Off" its expected phase of 0. Otherwise a
    // "1/16" gate at 120 bpm should stand at 37 / 125 = 0.296 after one block.
    const double expectedPhase = c.frames == 0.0 ? 0.0 : std::fmod(37.0 / c.frames, 1.0);
    switch (c.parameter) {
        case kGrabDivision: {
            h.setChoice(kGrabDivision, index);
            h.run(37, silence());
            const DebugEvent* knobs = h.last("knobs");
            ASSERT_NE(knobs, nullptr);
            // The grab is read from the log as a whole number of frames, so its rows already hold
            // the rounded value: 62.5 is listed as 63 and 31.25 as 31.
            EXPECT_EQ(knobs->requested_frames, static_cast<std::int32_t>(c.frames));
            break;
        }
        case kGate:
            h.setChoice(kGate, index);
            h.run(37, silence());
            EXPECT_NEAR(h.fx.state.mix.gatePhase, expectedPhase, 1e-9);
            break;
        case kTime: {
            // A tone heard, then "Time" armed over it: the loop plays at once.
            const Signal tone = toneBetween(100, 200000, 0.5f, 1000.0);
            // 27 whole blocks, 999 frames, of which all but the first 100 carry the tone, so there
            // is a take to capture when "Time" is set.
            h.run(37 * 27, tone);
            // "Release" is measured in the 12 ms fade of a loop armed with "1 bar".
            h.setChoice(kTime, index == kTimeRelease ? labelIndex(kTimeChoices, "1 bar") : index);
            h.run(37, tone);
            ASSERT_NE(h.last("captured"), nullptr);
            // "Release" may only be chosen once the capture has happened, as it needs a playing
            // loop to fade. The phase is read afterwards, so only the frames of the next run are
            // measured.
            if (index == kTimeRelease) h.setChoice(kTime, kTimeRelease);
            const double before = h.fx.state.loop.loopPhase;
            // At 1000 Hz the 12 ms fade lasts 12 frames. Ten frames stay inside it, while a full
            // block of 37 would outlast the loop and fail the check on `playing()`.
            h.run(index == kTimeRelease ? 10 : 37, tone);
            ASSERT_TRUE(h.fx.state.loop.playing());
            const double moved = h.fx.state.loop.loopPhase - before;
            const double expected = index == kTimeRelease ? 10.0 / c.frames : expectedPhase;
            // Subtracting the floor undoes a wrap of the loop phase during the run: from 0.9 to
            // 0.27 is -0.63, which becomes 0.37.
            EXPECT_NEAR(moved - std::floor(moved), expected, 1e-9);
            break;
        }
        default:
            FAIL();
    }
}

// Each label appears at two tempos, so a span that ignored the host's tempo would fail one of its
// rows. A quarter note is 500 or 400 frames, which makes "1/16" 125 or 100.
INSTANTIATE_TEST_SUITE_P(
    Labels, LabelSpan,
    ::testing::Values(
        // The loop's cycle; "Release" keeps the last division's.
        SpanCase{kTime, "Release", 120, 2000}, SpanCase{kTime, "Release", 150, 1600},
        SpanCase{kTime, "1/16", 120, 125}, SpanCase{kTime, "1/16", 150, 100},
        SpanCase{kTime, "1/8", 120, 250}, SpanCase{kTime, "1/8", 150, 200},
        SpanCase{kTime, "1/4", 120, 500}, SpanCase{kTime, "1/4", 150, 400},
        SpanCase{kTime, "1/2", 120, 1000}, SpanCase{kTime, "1/2", 150, 800},
        SpanCase{kTime, "1 bar", 120, 2000}, SpanCase{kTime, "1 bar", 150, 1600},
        SpanCase{kTime, "2 bars", 120, 4000}, SpanCase{kTime, "2 bars", 150, 3200},
        SpanCase{kTime, "4 bars", 120, 8000}, SpanCase{kTime, "4 bars", 150, 6400},
        SpanCase{kTime, "8 bars", 120, 16000}, SpanCase{kTime, "8 bars", 150, 12800},
        SpanCase{kTime, "16 bars", 120, 32000}, SpanCase{kTime, "16 bars", 150, 25600},
        SpanCase{kTime, "32 bars", 120, 64000}, SpanCase{kTime, "32 bars", 150, 51200},
        SpanCase{kTime, "64 bars", 120, 128000}, SpanCase{kTime, "64 bars", 150, 102400},
        SpanCase{kTime, "128 bars", 120, 256000}, SpanCase{kTime, "128 bars", 150, 204800},
        // The gate's cycle.
        SpanCase{kGate, "Off", 120, 0}, SpanCase{kGate, "Off", 150, 0},
        SpanCase{kGate, "1/4", 120, 500}, SpanCase{kGate, "1/4", 150, 400},
        SpanCase{kGate, "1/8", 120, 250}, SpanCase{kGate, "1/8", 150, 200},
        SpanCase{kGate, "1/16", 120, 125}, SpanCase{kGate, "1/16", 150, 100},
        SpanCase{kGate, "1/32", 120, 62.5}, SpanCase{kGate, "1/32", 150, 50},
        // The grab, rounded to whole frames; "Full" is the whole take.
        SpanCase{kGrabDivision, "1/64", 120, 31}, SpanCase{kGrabDivision, "1/64", 150, 25},
        SpanCase{kGrabDivision, "1/32", 120, 63}, SpanCase{kGrabDivision, "1/32", 150, 50},
        SpanCase{kGrabDivision, "1/16", 120, 125}, SpanCase{kGrabDivision, "1/16", 150, 100},
        SpanCase{kGrabDivision, "1/8", 120, 250}, SpanCase{kGrabDivision, "1/8", 150, 200},
        SpanCase{kGrabDivision, "1/4", 120, 500}, SpanCase{kGrabDivision, "1/4", 150, 400},
        SpanCase{kGrabDivision, "1/2", 120, 1000}, SpanCase{kGrabDivision, "1/2", 150, 800},
        SpanCase{kGrabDivision, "1 bar", 120, 2000}, SpanCase{kGrabDivision, "1 bar", 150, 1600},
        SpanCase{kGrabDivision, "2 bars", 120, 4000}, SpanCase{kGrabDivision, "2 bars", 150, 3200},
        SpanCase{kGrabDivision, "4 bars", 120, 8000}, SpanCase{kGrabDivision, "4 bars", 150, 6400},
        SpanCase{kGrabDivision, "8 bars", 120, 16000}, SpanCase{kGrabDivision, "8 bars", 150, 12800},
        SpanCase{kGrabDivision, "16 bars", 120, 32000}, SpanCase{kGrabDivision, "16 bars", 150, 25600},
        SpanCase{kGrabDivision, "Full", 120, 0}, SpanCase{kGrabDivision, "Full", 150, 0}));

// Every label of the three tables has its row above.
TEST(LabelSpan, EveryLabelHasARow) {
    // These counts are kept by hand. A new label fails here as a reminder to add its rows at both
    // tempos before raising the number.
    EXPECT_EQ(std::size(kTimeChoices), 13u);
    EXPECT_EQ(std::size(kGateChoices), 5u);
    EXPECT_EQ(std::size(kGrabChoices), 12u);
}

TEST(EngineTiming, GatePhaseFromTheBarPosition) {
    // The second argument is the gate's cycle in quarter notes and the result the fraction of a
    // cycle passed: 0.75 / 0.5 = 1.5 cycles, hence 0.5. The inputs are binary fractions, so exact
    // comparison holds.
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
    // The raw value is normalised: index 6 over the last index, 11. "1 bar" is 6 here but 5 in the
    // "Time" table, which starts with "Release".
    EXPECT_FLOAT_EQ(static_cast<float>(knobs->raw_grab), 6.0f / 11.0f);
}

TEST(EngineTiming, BeatPhaseRunsFreeWhileStoppedAndWraps) {
    EngineHarness h(1000.0, 100);
    h.host.tempoValid = true;
    h.host.tempo = 120.0;  // two beats a second: 0.002 beats a frame
    h.run(1000, silence());
    EXPECT_NEAR(h.fx.state.clock.beatPhase, 2.0, 1e-9);
    h.run(1500, silence());
    // 2500 frames x 0.002 = 5 beats, less one bar of 4.
    EXPECT_NEAR(h.fx.state.clock.beatPhase, 1.0, 1e-9) << "wrapped once past four beats";
    h.host.isPlaying = true;
    h.host.ppqPositionValid = true;
    h.host.ppqPosition = 9.5;
    h.run(1, silence());
    // Once the host plays, its position replaces the free-running phase of 1.0: 9.5 lies 1.5 beats
    // into its bar, and the one rendered frame adds 0.002.
    EXPECT_NEAR(h.fx.state.clock.beatPhase, 1.5 + 0.002, 1e-12);
}

TEST(EngineTiming, ReleaseKeepsTheLastDivisionsRate) {
    EngineHarness h(1000.0, 100);
    EXPECT_EQ(h.fx.state.clock.lastTimeIndex, 5) << "\"1 bar\" before any division was chosen";
    h.setChoice(kTime, "4 bars");
    // This block lets the engine take up "4 bars", index 7, before "Release" replaces it. The
    // second run must then leave that index as it was.
    h.run(100, silence());
    h.setChoice(kTime, kTimeRelease);
    h.run(100, silence());
    EXPECT_EQ(h.fx.state.clock.lastTimeIndex, 7);
}

}  // namespace
