// The validate battery on the probe plug-in: a well-behaved plug-in passes
// every check, and each misbehaviour is caught by the check meant for it, with
// the reason a developer needs, while the other checks still run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tools/host_run.h"
#include "tools/validate/checks.h"

using namespace hosttest;

namespace {

// Drives the host's validate and soak commands on the VST probe plug-in and judges them by exit
// status and printed report. Environment variables choose how the probe misbehaves; a table pairs
// each misbehaviour with the check, status and reason expected, and further tests cover totals,
// JSON, captured plug-in output, seeds and refused arguments. The soak tests at the end have their
// own runner and small parsers for the report. Across the tests, status 0 means passed or only
// warned, 1 a failed check, 2 bad arguments and 3 a plug-in that does not load.
HostRun validateProbe(const std::string& mode, const std::vector<std::string>& extra,
                      const std::string& audio = "") {
    // All three variables are set on each run, so nothing left in the environment of the test
    // process can change the probe's behaviour. The objects must outlive the call to runHost,
    // which is why they are named locals.
    const ScopedEnv modeEnv("PROBE_MODE", mode);
    const ScopedEnv audioEnv("PROBE_AUDIO", audio);
    const ScopedEnv logEnv("PROBE_LOG", "");
    std::vector<std::string> args = {"validate", MORROWVANE_PROBE_PLUGIN_PATH, "--level", "1"};
    args.insert(args.end(), extra.begin(), extra.end());
    return runHost(args);
}

// Built from the list of checks itself, so adding a check to the battery does not call for a new
// number here.
const std::string kAllPassed = std::to_string(hosttool::validationChecks().size()) + " checks: " +
                               std::to_string(hosttool::validationChecks().size()) +
                               " passed, 0 with warnings, 0 failed";

TEST(Validate, AWellBehavedPlugInPassesEveryCheck) {
    const HostRun run = validateProbe("", {});
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find(kAllPassed), std::string::npos) << run.out;
    EXPECT_NE(lineOf(run.out, "load").find("Probe by Test Bench: 2 in, 2 out, 4 parameters, 3 programs"),
              std::string::npos)
        << run.out;
    // The totals cover what the battery promises.
    EXPECT_NE(run.out.find("block sizes 0..8192"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("sample rates 8000..192000 Hz"), std::string::npos) << run.out;
    const std::size_t figures = run.out.find("figures: ");
    // Has to stop the test: with no match, adding 9 to npos wraps round to 8, and the next line
    // would parse unrelated text.
    ASSERT_NE(figures, std::string::npos) << run.out;
    // "figures: " has nine characters, so the number begins right behind it; stoi stops at the
    // first character that is not a digit.
    EXPECT_GE(std::stoi(run.out.substr(figures + 9)), 100) << "cycles";
}

// One row of the table below. mode and audio go into the environment, extra and check onto the
// command line, and the remaining fields are what the run must show.
struct Misbehaviour {
    const char* name;
    const char* mode;   // PROBE_MODE
    const char* audio;  // PROBE_AUDIO
    std::vector<std::string> extra;
    const char* check;
    // FAIL or warn: four letters, as the test compares the line's first four characters.
    const char* status;  // the line's first word
    const char* reason;  // part of the line
    // 0 for the rows that only warn, 1 for a failed check, 3 when load itself fails.
    int code;
};

// Makes GoogleTest show the row's name in a failure, not the bytes of the struct.
std::ostream& operator<<(std::ostream& os, const Misbehaviour& m) { return os << m.name; }

class CaughtMisbehaviour : public ::testing::TestWithParam<Misbehaviour> {};

// Runs the one check meant for the misbehaviour and looks for the reason in that check's own line,
// so the right words under another check would not pass.
TEST_P(CaughtMisbehaviour, FailsItsCheckWithTheReason) {
    const Misbehaviour& m = GetParam();
    std::vector<std::string> extra = m.extra;
    extra.insert(extra.end(), {"--check", m.check});
    const HostRun run = validateProbe(m.mode, extra, m.audio);
    EXPECT_EQ(run.code, m.code) << run.out << run.err;
    const std::string line = lineOf(run.out, m.check);
    EXPECT_EQ(line.substr(0, 4), m.status) << run.out;
    EXPECT_NE(line.find(m.reason), std::string::npos) << line;
}

// The same mode may be listed under several checks. overrun is caught around output 0 in
// odd-blocks but around input 0 in in-place, where input and output share a buffer. Two rows,
// poisoned and uneven-leak, expect a warning and therefore status 0. The row names become test
// names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Probe, CaughtMisbehaviour,
    ::testing::Values(
        Misbehaviour{"NanOutput", "", "nan", {}, "block-sizes", "FAIL", "output 0 is NaN at frame 0 of a block of", 1},
        Misbehaviour{"CrashOnZeroFrames", "zero-frame-crash", "", {}, "zero-frames", "FAIL",
                     "crashed with SIGSEGV while a first block of 0 frames", 1},
        Misbehaviour{"CrashOnBlocksAboveTheAnnouncedSize", "fixed-block", "", {}, "block-sizes", "FAIL",
                     "crashed with SIGSEGV while random block sizes", 1},
        Misbehaviour{"CrashBeforeResume", "unresumed-crash", "", {}, "never-resumed", "FAIL",
                     "crashed with SIGSEGV while blocks after a rate and a block size, never resumed", 1},
        Misbehaviour{"CrashOnSuspendBeforeResume", "suspend-crash", "", {}, "suspend-unresumed", "FAIL",
                     "crashed with SIGSEGV while suspend, then close", 1},
        Misbehaviour{"CrashWithoutTimeInformation", "no-time-crash", "", {}, "time-info", "FAIL",
                     "crashed with SIGSEGV while no time information", 1},
        Misbehaviour{"TempoReadWithoutItsFlag", "tempo-nan", "", {}, "time-info", "FAIL",
                     "with time information but no flags, with finite input so far", 1},
        Misbehaviour{"WritesBehindTheBlock", "overrun", "", {}, "odd-blocks", "FAIL",
                     "wrote outside its block, around output 0", 1},
        Misbehaviour{"WritesBehindTheBlockInPlace", "overrun", "", {}, "in-place", "FAIL",
                     "wrote outside its block, around input 0", 1},
        Misbehaviour{"LeavesAnOutputUnwritten", "unwritten", "", {}, "block-sizes", "FAIL",
                     "left output 1 unwritten from frame 0", 1},
        Misbehaviour{"PoisonedByNan", "poisoned", "", {}, "garbage-input", "warn",
                     "non-finite outputs in the 3 s of finite input after NaN and infinities", 0},
        Misbehaviour{"ChunkChangedByProcessing", "chunk-drift", "", {}, "state-untouched", "FAIL",
                     "state saved again after blocks: 146 bytes, different from byte 138", 1},
        Misbehaviour{"ChunkChangedBeforeAnyBlock", "chunk-drift", "", {}, "state-before-blocks", "FAIL",
                     "state after preparing and processing, with no parameter changed", 1},
        Misbehaviour{"ChunkChangedWhileAnotherThreadProcesses", "chunk-drift", "", {}, "chunk-other-thread", "FAIL",
                     "146 bytes, different from byte", 1},
        Misbehaviour{"ChunkChangedByRestoring", "restore-count", "", {}, "state-round-trip", "FAIL",
                     "state restored while resumed and saved again", 1},
        Misbehaviour{"LeaksPerInstance", "leak", "", {}, "cycles", "FAIL", "leaks: about 4", 1},
        Misbehaviour{"KeepsMemoryUnevenly", "uneven-leak", "", {}, "cycles", "warn",
                     "too uneven to tell a leak from a cache or the allocator", 0},
        Misbehaviour{"LeavesAThreadRunning", "thread-leak", "", {}, "close-early", "FAIL",
                     "12 more threads running after closing them than before", 1},
        Misbehaviour{"HangsOnSuspend", "hang-on-suspend", "", {"--timeout", "2"}, "double-resume", "FAIL",
                     "did not finish within 2 s while two suspends", 1},
        Misbehaviour{"SharesOneRecord", "one-record", "", {}, "load", "FAIL", "gave the same record twice", 3}),
    [](const auto& info) { return std::string(info.param.name); });

// A helper the plug-in forks at effOpen holds the check's pipes for a
// minute: the check still ends when its own process does, passes, and the
// helper is stopped with it.
TEST(Validate, AHelperThePlugInStartsNeitherHoldsNorOutlivesTheCheck) {
    TempFolder folder;
    // The file through which the helpers' process ids reach this test.
    const ScopedEnv helperEnv("PROBE_HELPER", folder.path("helpers"));
    // The timeout of 20 s is well under the helper's minute, so a check that waited for the helper
    // would be reported as hanging.
    const HostRun run = validateProbe("helper-at-open", {"--check", "load", "--check", "odd-blocks", "--timeout", "20"});
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_EQ(lineOf(run.out, "load").substr(0, 4), "pass") << run.out;
    EXPECT_EQ(lineOf(run.out, "odd-blocks").substr(0, 4), "pass") << run.out;
    std::ifstream helpers(folder.path("helpers"));
    int pid = 0, count = 0;
    // Gone, or a zombie nobody has reaped yet: no longer running. A killed
    // process takes a moment to end.
    const auto running = [](int pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return false;
        // The command name in the stat line is wrapped in parentheses and may contain some itself,
        // so only the last one ends it. The state letter follows after one space, hence the offset
        // of 2.
        const std::size_t close = line.rfind(')');
        return close != std::string::npos && line.substr(close + 2, 1) != "Z";
    };
    while (helpers >> pid) {
        ++count;
        // Polls every 10 ms for at most 500 tries, about 5 s, and goes on as soon as the process
        // has ended.
        for (int tries = 0; tries < 500 && running(pid); ++tries) ::usleep(10000);
        EXPECT_FALSE(running(pid)) << "helper " << pid << " outlived its check";
    }
    // Guards against an empty file, with which the loop would check nothing and the test would
    // still pass.
    EXPECT_GE(count, 2) << "each check's plug-in started a helper";
}

TEST(Validate, ACrashingCheckLeavesTheOthersRunning) {
    const HostRun run = validateProbe("zero-frame-crash", {"--check", "zero-frames", "--check", "odd-blocks"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(lineOf(run.out, "zero-frames").substr(0, 4), "FAIL") << run.out;
    EXPECT_EQ(lineOf(run.out, "odd-blocks").substr(0, 4), "pass") << run.out;
    // Two checks were requested but three are counted, because load runs first in any case. It
    // passes along with odd-blocks.
    EXPECT_NE(run.out.find("3 checks: 2 passed, 0 with warnings, 1 failed"), std::string::npos) << run.out;
}

TEST(Validate, JsonCarriesTheCrashAndNothingElseOnStdout) {
    const HostRun run = validateProbe("zero-frame-crash", {"--check", "zero-frames", "--json"});
    EXPECT_EQ(run.code, 1);
    // front() on an empty string is undefined, so the test must not go on without output.
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(run.out.front(), '{');
    // With the opening brace this shows that the output is the JSON object and a line break, with
    // no text printed before or after it.
    EXPECT_EQ(run.out.substr(run.out.size() - 2), "}\n");
    for (const char* part : {"\"name\": \"zero-frames\"", "\"status\": \"fail\"", "\"ending\": \"crashed with SIGSEGV\"",
                             "\"stage\": \"a first block of 0 frames\"", "\"uniqueId\": \"Prb1\"", "\"failed\": 1",
                             "\"inputs\": 2", "\"parameters\": 4", "\"programs\": 3", "\"version\": 3"})
        EXPECT_NE(run.out.find(part), std::string::npos) << part << "\n" << run.out;
}

// What the plug-in prints is shown under the check it printed it in, cut
// short, and never on the host's own stderr; or left out when asked.
TEST(Validate, APlugInsOwnOutputStaysWithItsCheck) {
    const HostRun shown = validateProbe("chatty", {"--check", "odd-blocks", "--check", "zero-frames"});
    EXPECT_EQ(shown.code, 0) << shown.out;
    EXPECT_EQ(shown.err.find("probe:"), std::string::npos) << shown.err;
    const std::size_t odd = shown.out.find("pass  odd-blocks");
    const std::size_t zero = shown.out.find("pass  zero-frames");
    ASSERT_NE(odd, std::string::npos) << shown.out;
    ASSERT_NE(zero, std::string::npos) << shown.out;
    const std::size_t chatter = shown.out.find("      | probe: ", odd);
    // The search for the next passing line starts behind this check's own, so the chatter has to
    // come between the two. If the chatter is missing, its position is npos, which is below
    // nothing, and the test fails as well.
    EXPECT_LT(chatter, shown.out.find("\npass", odd + 1)) << "right under its check\n" << shown.out;
    // This line stands in for what was cut, so a reader can tell that the plug-in printed more
    // than is shown.
    EXPECT_NE(shown.out.find("more lines the plug-in printed", odd), std::string::npos) << shown.out;
    const HostRun json = validateProbe("chatty", {"--check", "odd-blocks", "--json"});
    EXPECT_NE(json.out.find("\"pluginOutput\": \"probe: "), std::string::npos) << json.out;
    // Hiding must drop the text altogether, not send it to the host's stderr instead, so both
    // streams are searched.
    const HostRun hidden = validateProbe("chatty", {"--check", "odd-blocks", "--hide-plugin-output"});
    EXPECT_EQ(hidden.out.find("probe:"), std::string::npos) << hidden.out;
    EXPECT_EQ(hidden.err.find("probe:"), std::string::npos) << hidden.err;
}

TEST(Validate, SkippedChecksAreLeftOutOfTheRunAndItsTotals) {
    const HostRun run = validateProbe("", {"--check", "zero-frames", "--check", "odd-blocks", "--skip", "odd-blocks"});
    EXPECT_EQ(run.code, 0) << run.out;
    // A skip wins over a request for the same check. The check gets no line at all, and the total
    // of 2 is load and zero-frames.
    EXPECT_EQ(lineOf(run.out, "odd-blocks"), "") << run.out;
    EXPECT_EQ(lineOf(run.out, "zero-frames").substr(0, 4), "pass") << run.out;
    EXPECT_NE(run.out.find("2 checks: 2 passed, 0 with warnings, 0 failed"), std::string::npos) << run.out;
}

// One seed gives the same blocks, rates and values: a failure seen once can be
// seen again.
TEST(Validate, OneSeedRepeatsItsRunAndAnotherDiffers) {
    // Returns the report from load's line onwards, so whatever is printed before it does not take
    // part in the comparison. If load did not pass, substr gets npos and throws, which fails the
    // test.
    const auto figures = [](const std::string& seed) {
        const HostRun run = validateProbe("", {"--check", "block-sizes", "--check", "sample-rates", "--seed", seed});
        EXPECT_EQ(run.code, 0) << run.out;
        return run.out.substr(run.out.find("\npass  load"));
    };
    const std::string first = figures("7");
    EXPECT_EQ(figures("7"), first);
    // Without this a host that ignored the seed would pass the comparison above.
    EXPECT_NE(figures("8"), first);
}

// A full command line and a piece of the message it must be refused with.
struct BadArguments {
    std::vector<std::string> args;
    const char* message;
};

TEST(Validate, BadArgumentsAreRefusedWithTheirReason) {
    // Covers missing, extra, malformed and unknown arguments for both commands. Asking to skip
    // load is refused too, since the other checks cannot run without it.
    const BadArguments cases[] = {
        {{"validate"}, "no plug-in given"},
        {{"validate", "a.so", "b.so"}, "'b.so' is extra"},
        {{"validate", "a.so", "--level", "4"}, "--level is 1 (quick), 2 or 3 (long), not '4'"},
        {{"validate", "a.so", "--seed", "-3"}, "--seed wants a whole number"},
        {{"validate", "a.so", "--check", "everything"}, "there is no check 'everything'"},
        {{"validate", "a.so", "--skip", "nothing"}, "--skip: there is no check 'nothing'"},
        {{"validate", "a.so", "--skip", "load"}, "'load' is what every other check needs"},
        {{"validate", "a.so", "--timeout", "0"}, "--timeout wants seconds"},
        {{"validate", "a.so", "--level"}, "--level is missing its value"},
        {{"validate", "a.so", "--json=yes"}, "--json takes no value"},
        {{"validate", "a.so", "--frobnicate"}, "unknown option --frobnicate"},
        {{"soak"}, "give one plug-in"},
        {{"soak", "a.so", "--minutes"}, "--minutes is missing its value"},
        {{"soak", "a.so", "--seed", "-1"}, "--seed wants a number from 0"},
        {{"soak", "a.so", "--help=no"}, "--help takes no value"},
        {{"soak", "a.so", "--level", "1"}, "soak: unknown option --level"},
    };
    for (const BadArguments& c : cases) {
        const HostRun run = runHost(c.args);
        // 2 and not the 3 of a failed load: the arguments are turned down before a.so matters. The
        // message goes to stderr, and stdout stays empty for whoever parses it.
        EXPECT_EQ(run.code, 2) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << c.message;
    }
}

TEST(Validate, APlugInThatDoesNotLoadEndsTheRunWithStatus3) {
    const HostRun run = runHost({"validate", MORROWVANE_NOT_A_PLUGIN_PATH, "--level", "1"});
    EXPECT_EQ(run.code, 3);
    EXPECT_NE(lineOf(run.out, "load").find("has no VSTPluginMain"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("nothing else was checked"), std::string::npos) << run.out;
    // No line for a check that could not be run: it is neither passed nor failed.
    EXPECT_EQ(lineOf(run.out, "cycles"), "");
}

TEST(Validate, ListNamesEveryCheck) {
    const HostRun run = runHost({"validate", "--list"});
    EXPECT_EQ(run.code, 0);
    // Compares against the same list the battery is built on, one line per check with a tab
    // between name and description.
    for (const hosttool::ValidationCheck& check : hosttool::validationChecks())
        EXPECT_NE(run.out.find(std::string(check.name) + "\t" + check.description + "\n"), std::string::npos)
            << check.name;
}

}  // namespace

// --- The soak ----------------------------------------------------------------

namespace {

// Half a minute, which the report gives as 30 s of audio. The audio argument selects what the
// probe puts out, while its mode is set the same on each run.
HostRun soakProbe(const std::string& audio, const std::vector<std::string>& extra) {
    const ScopedEnv modeEnv("PROBE_MODE", "");
    const ScopedEnv audioEnv("PROBE_AUDIO", audio);
    const ScopedEnv logEnv("PROBE_LOG", "");
    std::vector<std::string> args = {"soak", MORROWVANE_PROBE_PLUGIN_PATH, "--minutes", "0.5", "--rate", "22050"};
    args.insert(args.end(), extra.begin(), extra.end());
    return runHost(args);
}

// Reads the number behind an indented label. The two spaces in front and the colon and space
// behind add 4 to the name's length: "automation events" has 17 characters, so its number starts
// 21 in. A missing figure gives -1, which fails both the tests for above 0 and those for exactly
// 0.
std::int64_t figureIn(const std::string& report, const std::string& name) {
    const std::size_t at = report.find("  " + name + ": ");
    return at == std::string::npos ? -1 : std::stoll(report.substr(at + name.size() + 4));
}

// Returns the whole line with its label, which is enough for comparing two runs, or an empty
// string if the report has none.
std::string hashIn(const std::string& report) {
    const std::size_t at = report.find("output hash: ");
    return at == std::string::npos ? "" : report.substr(at, report.find('\n', at) - at);
}

TEST(Soak, HoldsOnAWellBehavedPlugInAndCountsWhatItDid) {
    const HostRun run = soakProbe("", {});
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    // Matched as a line of its own, so the word inside a longer sentence would not count as the
    // verdict.
    EXPECT_NE(run.out.find("\nheld\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  audio: 30 s, "), std::string::npos) << run.out;
    // The counts must be above 0, since a soak that did no automation or threading would hold
    // without having tested them.
    EXPECT_GT(figureIn(run.out, "automation events"), 0) << run.out;
    EXPECT_GT(figureIn(run.out, "thread-interleaved operations"), 0) << run.out;
    EXPECT_EQ(figureIn(run.out, "non-finite outputs for finite input"), 0) << run.out;
}

TEST(Soak, FailsOnNonFiniteOutputForFiniteInput) {
    const HostRun run = soakProbe("nan", {});
    EXPECT_EQ(run.code, 1) << run.out;
    EXPECT_NE(run.out.find("FAIL: output 0 is NaN at frame"), std::string::npos) << run.out;
}

TEST(Soak, OneSeedRendersTheSameBitsAndAnotherDiffers) {
    const std::string first = hashIn(soakProbe("", {"--seed", "3"}).out);
    // Two reports without a hash would both give an empty string and compare equal, so the test
    // stops here in that case.
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(hashIn(soakProbe("", {"--seed", "3"}).out), first);
    EXPECT_NE(hashIn(soakProbe("", {"--seed", "4"}).out), first);
}

}  // namespace
