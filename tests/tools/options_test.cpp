// The command line: what is refused, with which message, and what a valid
// line turns into.
#include <gtest/gtest.h>

#include "tools/cli/options.h"
#include "tools/core/host_error.h"
#include "tools/host_run.h"

using hosttool::ExitCode;
using hosttool::HostError;
using hosttool::Options;
using hosttool::parseOptions;
using hosttool::Position;

namespace {

// Pins down the command-line parser from both sides: lines that parseOptions must refuse with a
// HostError, and valid lines whose resulting Options are compared field by field. The refusals are
// rows of a parameterised test, and with() builds many of them by appending arguments to a line
// that already has a plug-in and an output, so that the appended part is what gets refused.
// Positions and assignments are also parsed on their own, through parsePosition and
// parseAssignment. The last two tests run the tool itself and look at its exit status and at what
// it prints on which stream.
struct BadLine {
    const char* name;
    std::vector<std::string> args;
    const char* message;  // a part of the error text
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of BadLine. Without it a failing row would be shown as raw bytes.
std::ostream& operator<<(std::ostream& os, const BadLine& c) { return os << c.name; }

class RefusedCommandLine : public ::testing::TestWithParam<BadLine> {};

TEST_P(RefusedCommandLine, IsAUsageErrorNamingTheProblem) {
    const BadLine& c = GetParam();
    try {
        // The result is dropped because only the exception counts. An exception of another type is
        // not caught here, and GoogleTest reports it as a failure of the row.
        parseOptions(c.args);
        FAIL() << "accepted";
    } catch (const HostError& e) {
        EXPECT_EQ(e.code(), ExitCode::Usage);
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
}

// A plug-in alone is refused with "nothing to do", so the output is needed for a line that is
// complete before anything is added.
const std::vector<std::string> kOut = {"p.so", "-o", "x.wav"};

// Works on a copy, so rows cannot affect one another. The extra arguments go last, which is how
// with({"--block"}) leaves the option at the very end of the line with no value to take.
std::vector<std::string> with(std::vector<std::string> extra) {
    std::vector<std::string> args = kOut;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores. The messages also fix which check speaks first: -44100 reads as a number
// and fails as a sample rate, while nan and inf are already refused as numbers. The twenty-digit
// block size does not fit in 64 bits and is reported as not whole, not as out of range. 2e0n does
// count as a normalised number, and is refused because 2 is above 1.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedCommandLine,
    ::testing::Values(
        BadLine{"NoPlugin", {"-o", "x.wav"}, "no plug-in"},
        BadLine{"TwoPlugins", {"a.so", "b.so", "-o", "x.wav"}, "'b.so' is extra"},
        BadLine{"NothingToDo", {"p.so"}, "nothing to do"},
        BadLine{"UnknownOption", with({"--speed", "2"}), "unknown option --speed"},
        BadLine{"MissingValue", with({"--block"}), "--block is missing its value"},
        BadLine{"ValueOnAFlag", with({"--quiet=yes"}), "--quiet takes no value"},
        BadLine{"BlockZero", with({"--block", "0"}), "outside 1..1048576"},
        BadLine{"BlockNotWhole", with({"--block", "1.5"}), "whole number"},
        BadLine{"BlockHuge", with({"--block", "99999999999999999999"}), "whole number"},
        BadLine{"RateNegative", with({"--rate", "-44100"}), "not a sample rate"},
        BadLine{"RateNotANumber", with({"--rate", "nan"}), "wants a number"},
        BadLine{"RateWithUnit", with({"--rate", "48k"}), "wants a number"},
        BadLine{"TempoZero", with({"--tempo", "0"}), "not a tempo"},
        BadLine{"TempoInfinite", with({"--tempo", "inf"}), "wants a number"},
        BadLine{"TempoChangeInSeconds", with({"--tempo-at", "2s", "90"}), "musical position"},
        BadLine{"TempoChangeWithoutTempo", with({"--tempo-at", "8"}), "missing its value"},
        BadLine{"TimeSignatureNoSlash", with({"--time-signature", "34"}), "N/D"},
        BadLine{"TimeSignatureOddDenominator", with({"--time-signature", "4/3"}), "power of two"},
        BadLine{"CycleBackwards", with({"--cycle", "2bars", "4"}), "the end lies after the start"},
        BadLine{"CycleInSeconds", with({"--cycle", "0", "3s"}), "musical position"},
        BadLine{"AtWithoutChange", with({"--at", "8"}), "missing its value"},
        BadLine{"AtNegative", with({"--at", "-1", "Time=1 bar"}), "is negative"},
        BadLine{"AtWord", with({"--at", "soon", "Time=1 bar"}), "not a position"},
        BadLine{"AtUnknownUnit", with({"--at", "2 measures", "Time=1 bar"}), "unknown unit"},
        BadLine{"AtNoEquals", with({"--at", "8", "Time"}), "write Name=Value"},
        BadLine{"AtNoName", with({"--at", "8", "=2 bars"}), "names no parameter"},
        BadLine{"AtNoValue", with({"--at", "8", "Time= "}), "gives no value"},
        BadLine{"NormalisedAboveOne", with({"--at", "8", "Pitch=1.5n"}), "between 0n and 1n"},
        BadLine{"NormalisedBelowZero", with({"--at", "8", "Pitch=-0.5n"}), "between 0n and 1n"},
        BadLine{"NormalisedWithExponent", with({"--set", "Pitch=2e0n"}), "between 0n and 1n"},
        BadLine{"SetNoEquals", with({"--set", "Pitch"}), "write Name=Value"},
        BadLine{"ProgramNegative", with({"--program", "-1"}), "outside"},
        BadLine{"PresetExtension", with({"--save", "state.bin"}), ".fxp"},
        BadLine{"LoadExtension", with({"--load", "state.txt"}), ".fxb"},
        BadLine{"SampleFormat", with({"--sample-format", "pcm8"}), "float, pcm16 or pcm24"},
        BadLine{"TailNegative", with({"--tail", "-2s"}), "is negative"},
        BadLine{"InfoWithOutput", {"p.so", "--info", "-o", "x.wav"}, "only reports"},
        BadLine{"AutomationWithoutRender", {"p.so", "--save", "a.fxp", "--at", "8", "Time=1 bar"},
                "need a render"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLine, ReadsEveryOptionIntoItsPlace) {
    // Mixes both spellings of a value, the next argument and the "=" form, with options that take
    // two values (--tempo-at, --cycle, --at). The upper-case x.FXB shows that the extension check
    // ignores case.
    const Options o = parseOptions({"plug.so", "-i", "in.flac", "-o", "a.wav", "--output=b.flac", "--rate", "44100",
                                    "--block=1000", "--tempo", "133.5", "--tempo-at", "2bars", "90", "--time-signature",
                                    "6/8", "--stopped", "--play-at", "1.5s", "--stop-at", "16", "--cycle", "1bar", "3bars",
                                    "--tail", "2bars", "--sample-format", "pcm24", "--program", "2", "--load", "x.FXB",
                                    "--set", "Pitch = -7", "--at", "8", "Time=2 bars", "--at", "0.5bars", "3=0.25n",
                                    "--save", "out.fxp", "--write-input", "in.wav", "-q"});
    EXPECT_EQ(o.pluginPath, "plug.so");
    EXPECT_EQ(o.inputPath, "in.flac");
    // Repeating the output option adds a file, it does not replace the earlier one; -o and
    // --output fill the same list.
    EXPECT_EQ(o.outputPaths, (std::vector<std::string>{"a.wav", "b.flac"}));
    EXPECT_EQ(o.sampleRate.value(), 44100.0);
    EXPECT_EQ(o.blockSize, 1000);
    EXPECT_EQ(o.tempo, 133.5);
    // ASSERT, not EXPECT: the lines below index the list, which would be out of bounds if it were
    // empty.
    ASSERT_EQ(o.tempoChanges.size(), 1u);
    EXPECT_EQ(o.tempoChanges[0].at.unit, Position::Unit::Bars);
    EXPECT_EQ(o.tempoChanges[0].bpm, 90.0);
    EXPECT_EQ(o.timeSigNumerator, 6);
    EXPECT_EQ(o.timeSigDenominator, 8);
    // A 6/8 bar is 6 * 4 / 8 = 3 quarter notes. The bar positions further down are converted with
    // this length.
    EXPECT_EQ(o.barQuarters(), 3.0);
    EXPECT_FALSE(o.startsPlaying);
    ASSERT_EQ(o.transportChanges.size(), 2u);
    // --play-at and --stop-at share one list, told apart by this flag.
    EXPECT_TRUE(o.transportChanges[0].playing);
    EXPECT_EQ(o.transportChanges[0].at.unit, Position::Unit::Seconds);
    EXPECT_FALSE(o.transportChanges[1].playing);
    ASSERT_TRUE(o.cycle.has_value());
    // The cycle was given in bars: bar 1 is 1 * 3 = 3 quarters and bar 3 is 3 * 3 = 9.
    EXPECT_EQ(o.cycle->start.quarters(o.barQuarters()), 3.0);
    EXPECT_EQ(o.cycle->end.quarters(o.barQuarters()), 9.0);
    EXPECT_EQ(o.tail.quarters(o.barQuarters()), 6.0);
    EXPECT_EQ(o.sampleFormat, hosttool::SampleFormat::Pcm24);
    // Setup steps keep the order they were given in.
    ASSERT_EQ(o.setup.size(), 3u);
    EXPECT_EQ(o.setup[0].kind, hosttool::SetupStep::Kind::Program);
    EXPECT_EQ(o.setup[0].program, 2);
    EXPECT_EQ(o.setup[1].kind, hosttool::SetupStep::Kind::Load);
    // "Pitch = -7" loses the spaces around the equals sign on both sides, while the space inside
    // "2 bars" below is kept.
    EXPECT_EQ(o.setup[2].assignment.parameter, "Pitch");
    EXPECT_EQ(o.setup[2].assignment.value, "-7");
    ASSERT_EQ(o.automation.size(), 2u);
    EXPECT_EQ(o.automation[0].assignment.value, "2 bars");
    EXPECT_FALSE(o.automation[0].assignment.normalised);
    // Half a bar of 3 quarters is 1.5.
    EXPECT_EQ(o.automation[1].at.quarters(3.0), 1.5);
    EXPECT_TRUE(o.automation[1].assignment.normalised);
    // The final n is taken off and the rest read as a number. 0.25 is exact in binary, so
    // comparing for equality is sound.
    EXPECT_EQ(o.automation[1].assignment.normalisedValue, 0.25f);
    EXPECT_EQ(o.savePath, "out.fxp");
    EXPECT_EQ(o.inputCopyPaths, (std::vector<std::string>{"in.wav"}));
    EXPECT_TRUE(o.quiet);
}

// Options act in the order they are given, whatever the option: a later
// one overrides or follows an earlier one.
TEST(CommandLine, OptionsActInTheOrderGiven) {
    using Kind = hosttool::SetupStep::Kind;
    // Repeated options stay separate steps: the second --set and the second --program do not
    // replace the first ones, and --load does not swallow the --set before it.
    const Options steps =
        parseOptions(with({"--set", "Pitch=1", "--load", "a.fxp", "--program", "1", "--set", "Time=2", "--program", "0"}));
    std::vector<Kind> kinds;
    for (const auto& step : steps.setup) kinds.push_back(step.kind);
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::Set, Kind::Load, Kind::Program, Kind::Set, Kind::Program}));
    EXPECT_EQ(steps.setup[3].assignment.parameter, "Time");
    EXPECT_EQ(steps.setup[4].program, 0);

    // Both orders are tried, since a parser in which one of the two flags simply outranked the
    // other would pass one of these lines.
    EXPECT_FALSE(parseOptions(with({"--no-clobber", "--force"})).noClobber);
    EXPECT_TRUE(parseOptions(with({"--force", "--no-clobber"})).noClobber);
    const Options transport = parseOptions(with({"--stop-at", "4", "--play-at", "8", "--stop-at", "12"}));
    ASSERT_EQ(transport.transportChanges.size(), 3u);
    EXPECT_FALSE(transport.transportChanges[0].playing);
    EXPECT_TRUE(transport.transportChanges[1].playing);
    EXPECT_EQ(transport.transportChanges[2].at.amount, 12.0);
}

// After "--" nothing is an option; before it, the arguments an option takes
// are its values whatever they start with (standard input and output, a
// parameter named with a dash, a negative number the checks refuse by name).
TEST(CommandLine, ADoubleDashEndsTheOptions) {
    const Options o = parseOptions({"-o", "-", "--type", "au", "-i", "-", "--", "-odd.so"});
    EXPECT_EQ(o.pluginPath, "-odd.so");
    EXPECT_EQ(o.outputPaths, (std::vector<std::string>{"-"}));
    EXPECT_EQ(o.inputPath, "-");
    // --at takes two values, so "-x=1" is its assignment, and --set takes "--quiet=2" the same
    // way. Only the last argument, -q, is read as an option and sets quiet.
    const Options dashes = parseOptions(with({"--at", "8", "-x=1", "--set", "--quiet=2", "-q"}));
    EXPECT_EQ(dashes.automation.at(0).assignment.parameter, "-x");
    EXPECT_EQ(dashes.setup.at(0).assignment.parameter, "--quiet");
    EXPECT_TRUE(dashes.quiet);
    try {
        // p.so has already filled the plug-in's place, so the "--block" after the double dash
        // counts as a second plug-in and is refused under that name.
        parseOptions({"p.so", "-o", "x.wav", "--", "--block", "8"});
        FAIL() << "accepted";
    } catch (const HostError& e) {
        EXPECT_NE(std::string(e.what()).find("'--block' is extra"), std::string::npos) << e.what();
    }
}

// The amount is in the unit as written, not converted: "2bars" gives 2.0, whatever the time
// signature.
struct PositionCase {
    const char* text;
    Position::Unit unit;
    double amount;
};

TEST(CommandLine, PositionsAreBeatsBarsOrSeconds) {
    // A bare number means beats. The unit may be singular or plural, in either case, with or
    // without a space before it.
    const PositionCase cases[] = {{"8", Position::Unit::Beats, 8.0},        {"8.5beats", Position::Unit::Beats, 8.5},
                                  {"1 beat", Position::Unit::Beats, 1.0},   {"2bars", Position::Unit::Bars, 2.0},
                                  {"2 Bars", Position::Unit::Bars, 2.0},    {"0.5bar", Position::Unit::Bars, 0.5},
                                  {"1.5s", Position::Unit::Seconds, 1.5},   {".25", Position::Unit::Beats, 0.25},
                                  {"0", Position::Unit::Beats, 0.0}};
    for (const PositionCase& c : cases) {
        const Position p = hosttool::parsePosition(c.text, "--at");
        EXPECT_EQ(p.unit, c.unit) << c.text;
        EXPECT_EQ(p.amount, c.amount) << c.text;
    }
}

TEST(CommandLine, ATextEndingInNIsNormalisedOnlyWhenItIsAPlainNumber) {
    // 1n is the upper end of the range and still allowed.
    EXPECT_TRUE(hosttool::parseAssignment("Pitch=0.25n").normalised);
    EXPECT_TRUE(hosttool::parseAssignment("Pitch=1n").normalised);
    // Display texts that merely end in n go to the plug-in as they are.
    for (const char* text : {"Mode=Open", "Mode=n", "Mode=1.2.3n", "Mode=-0.5 n"}) {
        // "n" has no digits, "1.2.3n" is no number, and "-0.5 n" has a space before the n. That
        // last one is therefore plain text and escapes the 0n to 1n range check that refuses
        // "-0.5n".
        const auto a = hosttool::parseAssignment(text);
        EXPECT_FALSE(a.normalised) << text;
    }
}

TEST(CommandLine, RunningTheToolWithABadLineExitsWithTheUsageStatus) {
    const hosttest::HostRun run = hosttest::runHost({"p.so", "-o", "x.wav", "--block", "0"});
    // The status is spelled out as a number, so renumbering the usage code fails here, as it would
    // for scripts that test for it.
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("morrowvane-host: --block 0"), std::string::npos) << run.err;
    // Errors go to standard error only, which keeps standard output free for results.
    EXPECT_TRUE(run.out.empty());
}

TEST(CommandLine, HelpDescribesTheSyntaxAndSucceeds) {
    // Help needs no plug-in, although a line without one is otherwise refused.
    const hosttest::HostRun run = hosttest::runHost({"--help"});
    EXPECT_EQ(run.code, 0);
    // The help is looked for on standard output. Only these fragments are fixed, so the wording
    // around them can change freely.
    for (const char* part : {"--at POS 'NAME=VALUE'", "2bars", "0.25n", "--program N", ".fxp", "--info", "exit status"})
        EXPECT_NE(run.out.find(part), std::string::npos) << part;
}

}  // namespace
