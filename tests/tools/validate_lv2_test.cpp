// The validate battery on the LV2 probe bundle, through lilv: a plug-in that
// aborts on whatever LV2 forbids a host passes every check that applies, the
// checks LV2's rules forbid are reported as not applying (and are not run),
// and each misbehaviour is caught by the check meant for it, as on VST.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tools/host_run.h"

using namespace hosttest;

namespace {

// Runs the host's validate command on the LV2 probe and reads the verdicts from its exit status
// and report. PROBE_MODE picks the misbehaviour and LV2_PATH limits the lookup; both are set in
// scoped objects that last until the host has returned. The tests cover a passing run, the checks
// that do not apply, a table of misbehaviours each paired with one check, separate buffers, forked
// helpers, and targets that are refused. Text is matched per check through lineOf, so a message
// under the wrong check does not count.
HostRun validateProbe(const std::string& mode, const std::vector<std::string>& extra,
                      const std::string& target = MORROWVANE_PROBE_LV2_BUNDLE) {
    const ScopedEnv modeEnv("PROBE_MODE", mode);
    // URIs are looked up in the probe's folder alone.
    const ScopedEnv pathEnv("LV2_PATH", MORROWVANE_PROBE_LV2_PATH);
    std::vector<std::string> args = {"validate", target, "--level", "1"};
    args.insert(args.end(), extra.begin(), extra.end());
    return runHost(args);
}

TEST(ValidateLv2, APlugInThatKeepsLv2sRulesPassesEveryCheckThatApplies) {
    const HostRun run = validateProbe("", {});
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    // The line breaks at both ends pin the whole totals line, so nothing may follow the count of
    // checks that do not apply. Those four are counted apart from the 21.
    EXPECT_NE(run.out.find("\n21 checks: 21 passed, 0 with warnings, 0 failed; 4 do not apply to LV2 plug-ins\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(lineOf(run.out, "load").find("LV2 Probe (urn:morrowvane-test:probe): 2 in, 2 out, 1 control input, "
                                           "2 presets, state through its state interface"),
              std::string::npos)
        << run.out;
    EXPECT_NE(lineOf(run.out, "programs").find("2 presets selected, read and processed"), std::string::npos) << run.out;
    EXPECT_NE(lineOf(run.out, "parameters").find("1 parameter at 0, 1, 0.5"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("block sizes 0..8192"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("sample rates 8000..192000 Hz"), std::string::npos) << run.out;
}

// Pairs a check's name with the rule its report line has to quote.
struct NotForLv2 {
    const char* check;
    const char* reason;
};

TEST(ValidateLv2, TheChecksLv2ForbidsAreNamedWithTheRule) {
    const HostRun run = validateProbe("", {});
    const NotForLv2 cases[] = {
        {"never-resumed", "LV2 forbids run() before activate()"},
        {"suspend-unresumed", "LV2 forbids deactivate() before activate()"},
        {"double-resume", "LV2 forbids activate() twice, or deactivate() twice, in a row"},
        {"threaded-controls", "LV2 hosts set control ports between blocks"},
    };
    for (const NotForLv2& c : cases)
        EXPECT_EQ(lineOf(run.out, c.check).find(std::string("n/a   ") + c.check), 0u) << c.check << "\n" << run.out;
    for (const NotForLv2& c : cases) EXPECT_NE(lineOf(run.out, c.check).find(c.reason), std::string::npos) << c.check;
    std::size_t notApplicable = 0;
    // The leading line break counts only lines that begin with n/a. Exactly four means that no
    // check beyond the table is excused; stepping one character past each hit keeps the search
    // from finding it again.
    for (std::size_t at = 0; (at = run.out.find("\nn/a ", at)) != std::string::npos; ++at) ++notApplicable;
    EXPECT_EQ(notApplicable, 4u) << run.out;
}

// A probe that crashes on a block before activate would crash these checks,
// had they been run: they are not.
TEST(ValidateLv2, AChecksThatDoesNotApplyIsNotRun) {
    const HostRun run = validateProbe("zero-frame-crash", {"--check", "never-resumed", "--json"});
    // A check that does not apply is no failure, so the status stays 0.
    EXPECT_EQ(run.code, 0) << run.out;
    for (const char* part : {"\"format\": \"LV2\"", "\"status\": \"not applicable\"", "\"notApplicable\": 1",
                             "\"reason\": \"LV2 forbids run() before activate()\"", "\"uri\": \"urn:morrowvane-test:probe\"",
                             "\"state\": \"interface\"", "\"programs\": 2", "\"failed\": 0"})
        EXPECT_NE(run.out.find(part), std::string::npos) << part << "\n" << run.out;
}

struct Misbehaviour {
    const char* name;
    const char* mode;  // PROBE_MODE
    std::vector<std::string> extra;
    const char* check;
    // Four letters, because the test compares it with the first four characters of the line.
    const char* status;  // the line's first word
    const char* reason;  // part of the line
    // 1 when a check fails, 3 when the fault already shows at load and the plug-in cannot be
    // checked further.
    int code;
};

// Lets GoogleTest name the case in a failure instead of dumping the struct's bytes.
std::ostream& operator<<(std::ostream& os, const Misbehaviour& m) { return os << m.name; }

class CaughtLv2Misbehaviour : public ::testing::TestWithParam<Misbehaviour> {};

// Only the named check is requested, along with the row's own options, so the exit status comes
// from that check or from load. Status, reason and exit code are compared separately to show which
// of them went wrong.
TEST_P(CaughtLv2Misbehaviour, FailsItsCheckWithTheReason) {
    const Misbehaviour& m = GetParam();
    std::vector<std::string> extra = m.extra;
    extra.insert(extra.end(), {"--check", m.check});
    const HostRun run = validateProbe(m.mode, extra);
    EXPECT_EQ(run.code, m.code) << run.out << run.err;
    const std::string line = lineOf(run.out, m.check);
    EXPECT_EQ(line.substr(0, 4), m.status) << run.out;
    EXPECT_NE(line.find(m.reason), std::string::npos) << line;
}

// One mode can appear under several checks: state-drift must be noticed by three of them, each
// along its own path. The hang case shortens the timeout to 2 s, since the check ends only when
// that runs out.
INSTANTIATE_TEST_SUITE_P(
    Probe, CaughtLv2Misbehaviour,
    ::testing::Values(
        Misbehaviour{"NanOutput", "nan", {}, "block-sizes", "FAIL", "output 0 is NaN at frame 0 of a block of", 1},
        Misbehaviour{"CrashOnZeroFrames", "zero-frame-crash", {}, "zero-frames", "FAIL",
                     "crashed with SIGSEGV while a first block of 0 frames", 1},
        Misbehaviour{"WritesBehindTheBlock", "overrun", {}, "odd-blocks", "FAIL",
                     "wrote outside its block, around output 0", 1},
        Misbehaviour{"StateChangedByProcessing", "state-drift", {}, "state-untouched", "FAIL",
                     "state saved again after blocks: 97 bytes, different from byte 93", 1},
        Misbehaviour{"StateChangedBeforeAnyBlock", "state-drift", {}, "state-before-blocks", "FAIL",
                     "state after preparing and processing, with no parameter changed", 1},
        Misbehaviour{"StateChangedWhileAnotherThreadProcesses", "state-drift", {}, "chunk-other-thread", "FAIL",
                     "97 bytes, different from byte 93", 1},
        Misbehaviour{"StateChangedByRestoring", "restore-count", {}, "state-round-trip", "FAIL",
                     "state restored while resumed and saved again", 1},
        Misbehaviour{"LeaksPerInstance", "leak", {}, "cycles", "FAIL", "leaks: about 4", 1},
        Misbehaviour{"LeavesAThreadRunning", "thread-leak", {}, "close-early", "FAIL",
                     "6 more threads running after closing them than before", 1},
        Misbehaviour{"HangsOnDeactivate", "hang-on-deactivate", {"--timeout", "2"}, "storms", "FAIL",
                     "did not finish within 2 s while suspend and resume three times in a row", 1},
        Misbehaviour{"SharesOneInstance", "one-handle", {}, "load", "FAIL", "gave the same handle twice", 3}),
    [](const auto& info) { return std::string(info.param.name); });

// Through its URI (found on LV2_PATH, as the render finds it): a plug-in
// that declares in-place processing broken gets its buffers apart, and
// passes.
TEST(ValidateLv2, APlugInThatCannotShareBuffersGetsThemApart) {
    const HostRun run = validateProbe("", {"--check", "in-place"}, "urn:morrowvane-test:probe-apart");
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    // The load line is in the report although only in-place was requested, because the other
    // checks depend on loading.
    EXPECT_NE(lineOf(run.out, "load").find("LV2 Probe Apart (urn:morrowvane-test:probe-apart): 1 in, 1 out, "
                                           "0 control inputs, 0 presets, state as port values"),
              std::string::npos)
        << run.out;
    EXPECT_NE(lineOf(run.out, "in-place").find("200 blocks with inputs and outputs apart: the plug-in declares "
                                               "in-place processing broken"),
              std::string::npos)
        << run.out;
}

// A helper the plug-in forks at instantiate is stopped with its check, and
// the check ends when its own process does.
TEST(ValidateLv2, AHelperThePlugInStartsNeitherHoldsNorOutlivesTheCheck) {
    TempFolder folder;
    // The helpers' process ids are read back from this file once the host has returned.
    const ScopedEnv helperEnv("PROBE_HELPER", folder.path("helpers"));
    const HostRun run =
        validateProbe("helper-at-instantiate", {"--check", "load", "--check", "odd-blocks", "--timeout", "20"});
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_EQ(lineOf(run.out, "odd-blocks").substr(0, 4), "pass") << run.out;
    std::ifstream helpers(folder.path("helpers"));
    // Reads the process state from Linux's /proc. The second field is the command name in
    // parentheses and may itself hold spaces or parentheses, so the search is for the last one;
    // the state letter stands two characters further on. In "12 (a) b) S 1" that gives S.
    const auto running = [](int pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        // No readable entry means that the process is gone.
        if (!std::getline(stat, line)) return false;
        const std::size_t close = line.rfind(')');
        // Z is a zombie: ended, but not yet collected by its parent, so it counts as stopped.
        return close != std::string::npos && line.substr(close + 2, 1) != "Z";
    };
    int pid = 0, count = 0;
    while (helpers >> pid) {
        ++count;
        // Waits up to 500 times 10 ms, about 5 s, for a helper to end, and stops waiting as soon
        // as it has.
        for (int tries = 0; tries < 500 && running(pid); ++tries) ::usleep(10000);
        EXPECT_FALSE(running(pid)) << "helper " << pid << " outlived its check";
    }
    // Without this an empty or absent file would pass, as the loop above would have nothing to
    // look at. Two checks ran, so at least two helpers are expected.
    EXPECT_GE(count, 2) << "each check's plug-in started a helper";
}

TEST(ValidateLv2, WhatNamesNoPlugInEndsTheRunWithStatus3) {
    const HostRun run = validateProbe("", {}, "urn:morrowvane-test:nothing");
    // Status 3 tells a plug-in that cannot be loaded from a failed check, which gives 1.
    EXPECT_EQ(run.code, 3) << run.out;
    EXPECT_NE(lineOf(run.out, "load").find("'urn:morrowvane-test:nothing' names no LV2 plug-in lilv can find"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("nothing else was checked"), std::string::npos) << run.out;
}

TEST(ValidateLv2, SoakRefusesAnLv2PlugIn) {
    const HostRun run = runHost({"soak", MORROWVANE_PROBE_LV2_BUNDLE, "--minutes", "0.1"});
    EXPECT_EQ(run.code, 2) << run.out;
    EXPECT_NE(run.err.find("soak takes VST 2.4 plug-ins only"), std::string::npos) << run.err;
    // Nothing on standard output shows that the refusal comes before any report is begun.
    EXPECT_EQ(run.out, "");
}

}  // namespace
