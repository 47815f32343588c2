// Parameter automation: each change reaches the probe plug-in at the frame
// its position names, whatever the block size, by name or index, as display
// text or normalised value.
#include <gtest/gtest.h>

#include "tools/host_run.h"

using namespace hosttest;

namespace {

// One parameter change as the probe should log it: the frame counted from the start of the render,
// the parameter's index and the normalised value. Level=-6 on a -60..0 scale is 54 / 60, so 0.9.
struct Arrival {
    std::int64_t frame;
    int index;
    float value;
};

// The name becomes the test's suffix, so it has to be unique and a valid identifier. An empty
// expected list means that no change may arrive during the render.
struct TimingCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<Arrival> expected;
};

std::ostream& operator<<(std::ostream& os, const TimingCase& c) { return os << c.name; }

class AutomationTiming : public ::testing::TestWithParam<TimingCase> {};

// Renders once with the case's arguments and compares the changes logged during the render, in
// order, with the table. In 6/8 a bar is three quarter-note beats, so at 120 bpm two bars are 6 *
// 24000 = 144000 frames. At 44100 Hz and 133 bpm, beat 3 falls at 59684.2 and is expected at
// 59684.
TEST_P(AutomationTiming, EachChangeArrivesAtItsFrame) {
    const TimingCase& c = GetParam();
    TempFolder folder;
    std::vector<std::string> args = {"-o", folder.path("out.wav")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProbeLog log;
    const HostRun run = runProbe(folder, args, &log);
    ASSERT_EQ(run.code, 0) << run.err;
    // Fatal on a mismatch, because the loop below indexes both lists by the expected count.
    ASSERT_EQ(log.renderParams.size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
        SCOPED_TRACE("change " + std::to_string(i));
        EXPECT_EQ(log.renderParams[i].frame, c.expected[i].frame);
        EXPECT_EQ(log.renderParams[i].index, c.expected[i].index);
        EXPECT_NEAR(log.renderParams[i].value, c.expected[i].value, 1e-6);
    }
    // A block starts at every change, so the plug-in could not have seen the
    // change earlier or later within a block.
    for (const Arrival& a : c.expected) {
        // With blocks of 700 frames, a change at 108000 is no multiple of the block size (154 *
        // 700 = 107800), so the host has to cut a block short there to pass.
        bool starts = false;
        for (const BlockRecord& b : log.blocks) starts = starts || b.start == a.frame;
        EXPECT_TRUE(starts) << "no block starts at " << a.frame;
    }
}

// 48 kHz and 120 beats per minute unless a case says otherwise: a beat is
// 24000 frames. Level shows -60..0 dB, Mode Clean/Warm/Hot, Depth 0..100 %
// without parsing text (the host searches its displays instead).
INSTANTIATE_TEST_SUITE_P(
    Table, AutomationTiming,
    ::testing::Values(
        TimingCase{"BeatsByNameAndDisplayText", {"--at", "8", "Level=-6"}, {{192000, 0, 0.9f}}},
        TimingCase{"BarsAndAChoiceLabel", {"--at", "2bars", "Mode=Hot"}, {{192000, 1, 1.0f}}},
        TimingCase{"SecondsByIndexNormalised", {"--at", "1.5s", "3=0.25n"}, {{72000, 3, 0.25f}}},
        TimingCase{"FractionalBeatOnABlockOfOddSize",
                   {"--block", "700", "--at", "4.5", "Dry/Wet=40"},
                   {{108000, 3, 0.4f}}},
        TimingCase{"TextFoundByTheDisplays", {"--at", "1", "Depth=40"}, {{24000, 2, 0.4f}}},
        TimingCase{"CaseOfTheNameDoesNotMatter", {"--at", "1", "level=0"}, {{24000, 0, 1.0f}}},
        TimingCase{"AfterATempoChange",
                   {"--tempo-at", "4", "60", "--at", "8", "Level=-30"},
                   // Four beats at 120, then four at 60: 2 s + 4 s.
                   {{288000, 0, 0.5f}}},
        TimingCase{"OddRateAndTempoRoundToTheNearestFrame",
                   {"--rate", "44100", "--tempo", "133", "--at", "3", "Mode=Warm"},
                   {{59684, 1, 0.5f}}},
        TimingCase{"InTheOrderOfTimeThenOfTheCommandLine",
                   {"--at", "2bars", "Level=-12", "--at", "1bar", "Mode=Warm", "--at", "2bars", "Level=-6"},
                   {{96000, 1, 0.5f}, {192000, 0, 0.8f}, {192000, 0, 0.9f}}},
        TimingCase{"AtTheStart", {"--at", "0", "Mode=Hot"}, {{0, 1, 1.0f}}},
        TimingCase{"SixEightBars", {"--time-signature", "6/8", "--at", "2bars", "Mode=Hot"}, {{144000, 1, 1.0f}}},
        TimingCase{"PastTheEndIsNeverSent", {"--at", "100bars", "Mode=Hot"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The host finds the value of "-6" by letting the plug-in parse it, which changes the parameter
// for a moment. The log must therefore show 0.9 first and the old 0.5 last, both ahead of the real
// change at beat 8.
TEST(Automation, ResolvingATextLeavesTheParameterAsItWas) {
    TempFolder folder;
    ProbeLog log;
    ASSERT_EQ(runProbe(folder, {"-o", folder.path("out.wav"), "--at", "8", "Level=-6"}, &log).code, 0);
    // Before the render the plug-in parsed the text and got its old value back.
    std::vector<ParamRecord> before;
    // The scheduled change is logged at frame 192000, so keeping frame 0 leaves the records made
    // while the text was resolved.
    for (const ParamRecord& p : log.allParams)
        if (p.frame == 0) before.push_back(p);
    ASSERT_GE(before.size(), 2u);
    EXPECT_NEAR(before.front().value, 0.9f, 1e-6);
    // Compared exactly: the old value has to come back as it was, not merely close to it.
    EXPECT_EQ(before.back().value, 0.5f);
}

TEST(Automation, SetAndProgramApplyBeforeTheRenderInTheOrderGiven) {
    TempFolder folder;
    ProbeLog log;
    ASSERT_EQ(runProbe(folder, {"-o", folder.path("out.wav"), "--set", "Level=-15", "--program", "2", "--set",
                                "Mode=Clean"},
                       &log)
                  .code,
              0);
    std::vector<std::string> steps;
    for (const std::string& line : log.lines) {
        // Stops at the line that opens the render, so what is collected is the setup alone.
        if (line == "start") break;
        if (line.rfind("program", 0) == 0 || line.rfind("param", 0) == 0) steps.push_back(line);
    }
    ASSERT_FALSE(steps.empty());
    // The fields are frame, index and value: Mode (index 1) set to Clean, its first choice, is 0.
    // It was given last, so it must be the last step logged.
    EXPECT_EQ(steps.back(), "param 0 1 0");
    const auto program = std::find(steps.begin(), steps.end(), "program 2");
    ASSERT_NE(program, steps.end());
    // Searches only the lines ahead of the program change; the search returns its end, program,
    // when nothing matches. Level=-15 is 45 / 60, so 0.75.
    EXPECT_NE(std::find(steps.begin(), program, "param 0 0 0.75"), program) << "Level=-15 comes before the program";
}

// The message is a fragment that standard error has to contain, not the whole text.
struct RefusedChange {
    const char* name;
    std::vector<std::string> args;
    const char* message;
};

std::ostream& operator<<(std::ostream& os, const RefusedChange& c) { return os << c.name; }

class RefusedAutomation : public ::testing::TestWithParam<RefusedChange> {};

// The names, displays and program count quoted in the messages come from the plug-in, so it is
// loaded before the refusal. That is why the log must hold a "close" line though it has no blocks.
// Indexes count from 0: with three programs, "--program 3" is already one too many.
TEST_P(RefusedAutomation, IsAUsageErrorBeforeAnythingIsRendered) {
    const RefusedChange& c = GetParam();
    TempFolder folder;
    std::vector<std::string> args = {"-o", folder.path("out.wav")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProbeLog log;
    const HostRun run = runProbe(folder, args, &log);
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_TRUE(log.blocks.empty());
    EXPECT_TRUE(log.contains("close")) << "the plug-in is still closed properly";
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedAutomation,
    ::testing::Values(
        RefusedChange{"UnknownName", {"--at", "8", "Volume=3"}, "no parameter 'Volume' (it has 0 'Level', 1 'Mode'"},
        RefusedChange{"IndexOutOfRange", {"--at", "8", "4=0.5n"}, "there is no parameter 4"},
        RefusedChange{"LabelNotAChoice", {"--at", "8", "Mode=Lukewarm"}, "(it shows 'Clean', 'Warm', 'Hot')"},
        RefusedChange{"TextNotANumber", {"--at", "8", "Depth=deep"}, "does not take 'deep' for 'Depth'"},
        RefusedChange{"NumberOutsideTheDisplays", {"--at", "8", "Depth=400"}, "does not take '400'"},
        RefusedChange{"ProgramOutOfRange", {"--program", "3"}, "has 3 programs"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A number outside a parameter's range is taken as the plug-in's nearest
// value, and said; with --strict it is refused. Through the real plug-in,
// whose texts parse as numbers with units.
TEST(OutOfRangeValues, AreToldOrRefused) {
    TempFolder folder;
    struct Case {
        std::vector<std::string> args;
        const char* warning;  // empty: none
    };
    const Case cases[] = {
        {{"--set", "Pitch=99"}, "'Pitch=99' is outside the range of 'Pitch'; using 12 st"},
        {{"--at", "1bars", "LFO=250"}, "'LFO=250' is outside the range of 'LFO'; using 100 %"},
        {{"--set", "Pitch=-12"}, ""},
        {{"--set", "Grain=180"}, ""},
        {{"--set", "Dry/Wet=33"}, ""},
        {{"--set", "Time=2 bars"}, ""},
    };
    for (const Case& c : cases) {
        // The last argument is the change itself, such as "Pitch=99", which names the failing
        // case.
        SCOPED_TRACE(c.args.back());
        std::vector<std::string> args = {MORROWVANE_PLUGIN_PATH, "-o", folder.path("out.wav"), "--tail", "0s",
                                         "-i", folder.path("in.wav")};
        // 64 silent frames with no tail keep each run short. The --at case lies a whole bar in,
        // beyond the end of this input, and its warning is still expected: the value is judged
        // when the arguments are resolved, not when the change falls due.
        hosttool::Audio tiny;
        tiny.channels.assign(2, std::vector<float>(64));
        writeAudio(folder.path("in.wav"), tiny);
        args.insert(args.end(), c.args.begin(), c.args.end());
        const HostRun run = runHost(args);
        ASSERT_EQ(run.code, 0) << run.err;
        if (*c.warning) {
            EXPECT_NE(run.err.find(std::string("warning: ") + c.warning), std::string::npos) << run.err;
            // The second run differs from the first by this flag alone, so the same text must turn
            // from a warning into a usage error.
            args.push_back("--strict");
            const HostRun strict = runHost(args);
            EXPECT_EQ(strict.code, 2);
            EXPECT_NE(strict.err.find(std::string(c.warning) + " (--strict)"), std::string::npos) << strict.err;
        } else {
            // Standard error must be wholly empty, so an unrelated warning fails the case too.
            // Pitch=-12 is the lowest value of its range, which makes the bounds inclusive.
            EXPECT_EQ(run.err, "");
        }
    }
}

}  // namespace
