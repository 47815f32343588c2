// The diagnostics log of the built library, as a host and a reader of the file
// meet it: what the first lines say, one banner per log session, the line
// limit, nothing lost at close, a folder that cannot be written, and several
// instances sharing one file. The folder is discovered once per process, so
// every case runs in a child process of its own with its own folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/controls.h"
#include "support/debug_log_file.h"
#include "support/effect_driver.h"
#include "support/loaded_plugin.h"
#include "support/own_process.h"
#include "support/scenario.h"
#include "support/temp_folder.h"

using namespace morrowvane;

using namespace testing_host;

namespace {

constexpr int kLastTimeLabel = 12;
constexpr int kLastGrabLabel = 11;
constexpr const char* kCleanClosing = "session_end,dropped=0,over_limit=0";

void expectCleanRun(const ChildOutcome& outcome) {
    EXPECT_EQ(outcome.ending, "") << "the child process did not run to its end";
    EXPECT_EQ(outcome.report.problems, "");
}

// Loads the library in the child and reports when that fails.
bool load(const LoadedPlugin& plugin, ChildReport& report) {
    report.check(plugin.loaded(), "cannot load the plug-in: " + plugin.error());
    return plugin.loaded();
}

// A block of one frame that moves "Grab Division" to the other of two labels,
// so that it logs exactly one "knobs" event ("Time" stays on "Release", so
// nothing else reacts); the first block after a preparation also logs "reset"
// before it and "status" after its frame.
void knobsBlock(EffectDriver& effect, std::int64_t block) {
    effect.setChoice(morrowvane::kGrabDivision, kLastGrabLabel, static_cast<int>(block % 2));
    effect.runSilence(1);
}

// ---------------------------------------------------------------------------
// The first lines of a fresh effect: the host's tempo, transport and cycle and
// the knob positions as the engine used them, in the columns a reader expects.

struct FirstLinesCase {
    const char* what;
    bool hostGivesTime;
    VstTimeInfo time;
    int timeLabel;
    int grabLabel;
    std::vector<float> block;
    std::vector<std::string> lines;
};

void PrintTo(const FirstLinesCase& c, std::ostream* os) { *os << c.what; }

VstTimeInfo playingAt97_5WithACycle() {
    VstTimeInfo t{};
    t.sampleRate = 44100.0;
    t.tempo = 97.5;
    t.cycleStartPos = 4.0;
    t.cycleEndPos = 12.0;
    t.flags = kVstTempoValid | kVstTransportPlaying | kVstTransportCycleActive | kVstCyclePosValid;
    return t;
}

const FirstLinesCase kFirstLines[] = {
    {"no time from the host, default knobs, a first sample of 0.5",
     false,
     {},
     0,
     11,
     {0.5f, 0.25f, 0.0f, 0.0f},
     {
         "reset,0,-1,-1,0,11,0,0,0,0,0,0,120.00,0.000,0.000000,1.000000,0.000000",
         "knobs,0,-1,-1,0,11,0,0,0,0,0,0,120.00,0.000,0.000000,1.000000,0.000000",
         "new_take,0,0,-1,0,11,0,0,0,0,0,0,120.00,0.000,0.000000,1.000000,0.500000",
         "status,1,0,0,0,11,0,0,0,0,0,0,120.00,0.000,0.000000,1.000000,0.500000",
     }},
    // "1 bar" at 97.5 bpm is 4 * 60 * 44100 / 97.5 = 108553.8 frames.
    {"a playing host at 97.5 bpm with a cycle, Time 1/4, Grab 1 bar, silence",
     true,
     playingAt97_5WithACycle(),
     3,
     6,
     {0.0f, 0.0f, 0.0f, 0.0f},
     {
         "reset,0,-1,-1,3,6,108554,0,0,0,1,1,97.50,8.000,0.250000,0.545455,0.000000",
         "knobs,0,-1,-1,3,6,108554,0,0,0,1,1,97.50,8.000,0.250000,0.545455,0.000000",
         "transport,0,-1,-1,3,6,108554,0,0,0,1,1,97.50,8.000,0.250000,0.545455,0.000000",
         "armed_waiting_for_audio,0,-1,-1,3,6,108554,0,0,1,1,1,97.50,8.000,0.250000,0.545455,0.000000",
         "status,1,-1,-1,3,6,108554,0,0,1,1,1,97.50,8.000,0.250000,0.545455,0.000000",
     }},
};

class FirstLines : public ::testing::TestWithParam<FirstLinesCase> {};

TEST_P(FirstLines, CarryTheEnginesValuesInTheirColumns) {
    const FirstLinesCase& c = GetParam();
    TempFolder folder;
    const ChildOutcome outcome = runInOwnProcess(folder.path().c_str(), [&](ChildReport& report) {
        LoadedPlugin plugin;
        if (!load(plugin, report)) return;
        EffectDriver effect(plugin);
        effect.time = c.time;
        effect.hasTime = c.hostGivesTime;
        effect.setChoice(morrowvane::kTime, kLastTimeLabel, c.timeLabel);
        effect.setChoice(morrowvane::kGrabDivision, kLastGrabLabel, c.grabLabel);
        effect.resumeAt(44100.0f);
        effect.run(c.block);
        effect.close();
    });
    expectCleanRun(outcome);

    const LogFile log = parseLog(readText(logPathIn(folder.path())));
    EXPECT_EQ(log.problems, "");
    EXPECT_TRUE(log.before.empty());
    ASSERT_EQ(log.sessions.size(), 1u);
    const LogSession& session = log.sessions[0];
    EXPECT_EQ(session.sampleRate, "44100");
    std::vector<std::string> lines;
    for (const LogRow& row : session.events) lines.push_back(row.line);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(session.closing, kCleanClosing);

    // A reader parsing the columns gets back what the host gave and the engine used.
    const VstInt32 flags = c.hostGivesTime ? c.time.flags : 0;
    for (const LogRow& row : session.events) {
        EXPECT_DOUBLE_EQ(std::stod(row["bpm"]), c.hostGivesTime ? c.time.tempo : 120.0) << row.line;
        EXPECT_EQ(std::stoi(row["playing"]), (flags & kVstTransportPlaying) != 0 ? 1 : 0) << row.line;
        EXPECT_EQ(std::stoi(row["cycling"]), (flags & kVstTransportCycleActive) != 0 ? 1 : 0) << row.line;
        EXPECT_DOUBLE_EQ(std::stod(row["cycle_beats"]),
                         c.hostGivesTime ? c.time.cycleEndPos - c.time.cycleStartPos : 0.0)
            << row.line;
        EXPECT_EQ(std::stoi(row["time_index"]), c.timeLabel) << row.line;
        EXPECT_EQ(std::stoi(row["grab_index"]), c.grabLabel) << row.line;
        EXPECT_NEAR(std::stod(row["raw_time"]), c.timeLabel / 12.0, 5e-7) << row.line;
        EXPECT_NEAR(std::stod(row["raw_grab"]), c.grabLabel / 11.0, 5e-7) << row.line;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FirstLines, ::testing::ValuesIn(kFirstLines));

// ---------------------------------------------------------------------------
// A second preparation, at another rate, belongs to the same log session: the
// writer keeps running, so the banner keeps the first rate.

struct PreparationCase {
    const char* what;
    bool resumeEachTime;  // else the first block after a rate change prepares
};

void PrintTo(const PreparationCase& c, std::ostream* os) { *os << c.what; }

class Preparations : public ::testing::TestWithParam<PreparationCase> {};

TEST_P(Preparations, At44100Then48000GiveOneBannerWith44100) {
    const PreparationCase& c = GetParam();
    TempFolder folder;
    const ChildOutcome outcome = runInOwnProcess(folder.path().c_str(), [&](ChildReport& report) {
        LoadedPlugin plugin;
        if (!load(plugin, report)) return;
        EffectDriver effect(plugin);
        for (const float rate : {44100.0f, 48000.0f}) {
            if (c.resumeEachTime) {
                effect.resumeAt(rate);
            } else {
                effect.setSampleRate(rate);
            }
            effect.runSilence(8);
        }
        effect.close();
    });
    expectCleanRun(outcome);

    const LogFile log = parseLog(readText(logPathIn(folder.path())));
    EXPECT_EQ(log.problems, "");
    ASSERT_EQ(log.sessions.size(), 1u);
    EXPECT_EQ(log.sessions[0].sampleRate, "44100");
    // Each preparation starts the engine's frame count and its block events anew.
    const std::vector<std::string> expected = {"reset", "knobs", "status", "reset", "knobs", "status"};
    EXPECT_EQ(eventNames(log.sessions[0]), expected);
    EXPECT_EQ(log.sessions[0].closing, kCleanClosing);
}

INSTANTIATE_TEST_SUITE_P(Cases, Preparations,
                         ::testing::Values(PreparationCase{"resumed at each rate", true},
                                           PreparationCase{"prepared by the first block", false}));

// ---------------------------------------------------------------------------

// More than 8192 events in one log session: the first 8192 are written in
// order, the rest only counted. The host waits for the writer after each batch
// so that nothing is dropped and the count is exact: once the file shows every
// line pushed so far, the ring holds at most the last batch (the pass that
// wrote it may not have released it yet), so that batch and the next stay
// below the ring's 512 records. Past the limit the file no longer grows, so
// the limit is reached with a batch of one and the surplus follows in one go.
TEST(DebugLogThroughTheLibrary, WritesAtMost8192LinesAndCountsTheRest) {
    constexpr std::int64_t kLimit = 8192;
    constexpr std::int64_t kBatch = 255;
    constexpr std::int64_t kSurplus = 400;
    constexpr std::int64_t kPreamble = 3;   // the empty line, the banner and the header
    TempFolder folder;
    const ChildOutcome outcome = runInOwnProcess(folder.path().c_str(), [&](ChildReport& report) {
        LoadedPlugin plugin;
        if (!load(plugin, report)) return;
        EffectDriver effect(plugin);
        effect.resumeAt(44100.0f);
        LineCounter lines(logPathIn(folder.path()));

        std::int64_t block = 0;
        std::int64_t events = 0;
        const auto push = [&](std::int64_t count) {
            const std::int64_t target = events + count;
            while (events < target) {
                knobsBlock(effect, block);
                events += block == 0 ? 3 : 1;
                ++block;
            }
        };
        const auto writerCaughtUp = [&] {
            const bool written = eventually([&] { return lines.count() == kPreamble + events; });
            report.check(written, "the log stopped at " + std::to_string(lines.count() - kPreamble) +
                                      " event lines of " + std::to_string(events));
            return written;
        };

        push(3);
        if (!writerCaughtUp()) return;
        while (events < kLimit - 1) {
            push(std::min(kBatch, kLimit - 1 - events));
            if (!writerCaughtUp()) return;
        }
        push(1);
        if (!writerCaughtUp()) return;
        push(kSurplus);
        effect.close();
        report.check(events == kLimit + kSurplus, "pushed " + std::to_string(events) + " events");
    });
    expectCleanRun(outcome);

    const LogFile log = parseLog(readText(logPathIn(folder.path())));
    EXPECT_EQ(log.problems, "");
    ASSERT_EQ(log.sessions.size(), 1u);
    const LogSession& session = log.sessions[0];
    ASSERT_EQ(session.events.size(), static_cast<std::size_t>(kLimit));
    EXPECT_EQ(eventNames(session)[0], "reset");
    EXPECT_EQ(eventNames(session)[2], "status");
    // Block k logs its "knobs" at frame k: the lines written are the first ones, in order.
    std::int64_t expectedFrame = 0;
    for (const LogRow& row : session.events) {
        if (row["event"] != "knobs") continue;
        ASSERT_EQ(std::stoll(row["frame"]), expectedFrame) << row.line;
        ++expectedFrame;
    }
    EXPECT_EQ(expectedFrame, kLimit - 2);
    EXPECT_EQ(session.closing, "session_end,dropped=0,over_limit=" + std::to_string(kSurplus));
}

// The host closes the effect right after 300 events: effClose returns only
// once they and the closing line are in the file.
TEST(DebugLogThroughTheLibrary, EverythingPushedIsInTheFileWhenEffCloseReturns) {
    constexpr std::int64_t kBlocks = 298;  // 3 events in the first block, 1 in each other
    TempFolder folder;
    const ChildOutcome outcome = runInOwnProcess(folder.path().c_str(), [&](ChildReport& report) {
        LoadedPlugin plugin;
        if (!load(plugin, report)) return;
        EffectDriver effect(plugin);
        effect.resumeAt(44100.0f);
        for (std::int64_t block = 0; block < kBlocks; ++block) knobsBlock(effect, block);
        effect.close();
        report.put("log", readText(logPathIn(folder.path())));
    });
    expectCleanRun(outcome);

    const LogFile log = parseLog(outcome.report.get("log"));
    EXPECT_EQ(log.problems, "");
    ASSERT_EQ(log.sessions.size(), 1u);
    const LogSession& session = log.sessions[0];
    ASSERT_EQ(session.events.size(), 300u);
    std::vector<std::int64_t> knobsFrames;
    for (const LogRow& row : session.events)
        if (row["event"] == "knobs") knobsFrames.push_back(std::stoll(row["frame"]));
    ASSERT_EQ(knobsFrames.size(), static_cast<std::size_t>(kBlocks));
    for (std::int64_t k = 0; k < kBlocks; ++k) ASSERT_EQ(knobsFrames[static_cast<std::size_t>(k)], k);
    EXPECT_EQ(session.closing, kCleanClosing);
}

// ---------------------------------------------------------------------------

// A session of real work: audio with takes, an arm that captures a loop, and
// "Grab Division" turned every block while the loop plays, giving far more
// events than the ring holds.
void busySession(EffectDriver& effect) {
    effect.resumeAt(44100.0f);
    std::vector<float> input(32);
    std::int64_t frame = 0;
    for (int block = 0; block < 900; ++block) {
        if (block == 200) effect.setChoice(morrowvane::kTime, kLastTimeLabel, 3);
        if (block >= 300) effect.setChoice(morrowvane::kGrabDivision, kLastGrabLabel, 5 + block % 2);
        for (float& s : input) s = scenarioInput(frame++, 44100.0, 0);
        effect.run(input);
    }
    effect.close();
}

ChildOutcome runBusySession(const std::string& setting) {
    return runInOwnProcess(setting.c_str(), [](ChildReport& report) {
        LoadedPlugin plugin;
        if (!load(plugin, report)) return;
        EffectDriver effect(plugin);
        busySession(effect);
        report.check(effect.everyOutputFinite, "an output sample is not finite");
        report.put("hash", std::to_string(effect.outputHash));
    });
}

// A folder that cannot hold the file: the writer gives up at once, the ring
// fills and every later event is only counted, which no file ever shows. What
// a host can see is that the effect sounds exactly as it does with a working
// log, and that closing it returns.
TEST(DebugLogThroughTheLibrary, UnwritableFolderLeavesTheEffectWorking) {
    TempFolder writable;
    const ChildOutcome logged = runBusySession(writable.path());
    expectCleanRun(logged);

    TempFolder temp;
    const std::string plainFile = temp.makeFile("plain-file", "not a folder\n");
    const ChildOutcome unlogged = runBusySession(plainFile + "/logs");  // below a file no folder can exist
    expectCleanRun(unlogged);

    EXPECT_FALSE(unlogged.report.get("hash").empty());
    EXPECT_EQ(unlogged.report.get("hash"), logged.report.get("hash")) << "the log's failure changed the sound";
    EXPECT_TRUE(logFilesBelow(temp.path()).empty());
    EXPECT_EQ(readText(plainFile), "not a folder\n");

    // The session is busy enough to overflow a ring that nobody empties.
    const LogFile log = parseLog(readText(logPathIn(writable.path())));
    EXPECT_EQ(log.problems, "");
    ASSERT_EQ(log.sessions.size(), 1u);
    const std::string& closing = log.sessions[0].closing;
    const std::string droppedText = "session_end,dropped=";
    ASSERT_EQ(closing.rfind(droppedText, 0), 0u) << closing;
    const unsigned long dropped = std::stoul(closing.substr(droppedText.size()));
    EXPECT_GT(log.sessions[0].events.size() + dropped, 512u);
}

// ---------------------------------------------------------------------------

// Instances in one process share the folder and append their log sessions to
// one file, after whatever it held; lines of instances running at the same
// time may interleave, so each instance is told apart by its host's tempo.
TEST(DebugLogThroughTheLibrary, SeveralInstancesAppendTheirSessionsToOneFile) {
    TempFolder folder;
    const std::string earlier = "a line from before";
    folder.makeFile(kLogName, earlier + "\n");
    const ChildOutcome outcome = runInOwnProcess(folder.path().c_str(), [&](ChildReport& report) {
        LoadedPlugin plugin;
        if (!load(plugin, report)) return;
        {
            EffectDriver first(plugin);
            EffectDriver second(plugin);
            first.hasTime = second.hasTime = true;
            first.time.flags = second.time.flags = kVstTempoValid;
            first.time.tempo = 100.0;
            second.time.tempo = 150.0;
            first.resumeAt(44100.0f);
            second.resumeAt(48000.0f);
            for (int block = 0; block < 4; ++block) {
                first.runSilence(64);
                second.runSilence(64);
            }
            second.close();
            first.close();
        }
        EffectDriver later(plugin);  // after the others have gone
        later.resumeAt(22050.0f);
        later.runSilence(64);
        later.close();
    });
    expectCleanRun(outcome);

    const std::vector<std::string> lines = splitLines(readText(logPathIn(folder.path())));
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[0], earlier);
    std::vector<std::string> rates;
    int headers = 0, closings = 0, emptyLines = 0;
    std::map<std::string, std::vector<std::string>> eventsByTempo;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        LogRow row;
        if (line.rfind(kBannerPrefix, 0) == 0) {
            rates.push_back(line.substr(std::string(kBannerPrefix).size()));
        } else if (line == kLogHeader) {
            ++headers;
        } else if (line == kCleanClosing) {
            ++closings;
        } else if (line.empty()) {
            ++emptyLines;
        } else if (parseRow(line, row)) {
            eventsByTempo[row["bpm"]].push_back(row["event"]);
        } else {
            ADD_FAILURE() << "line " << i + 1 << " out of place: " << line;
        }
    }
    ASSERT_EQ(rates.size(), 3u);
    EXPECT_EQ(rates[2], "22050") << "the later instance's session comes last";
    std::sort(rates.begin(), rates.end());
    EXPECT_EQ(rates, (std::vector<std::string>{"22050", "44100", "48000"}));
    EXPECT_EQ(headers, 3);
    EXPECT_EQ(closings, 3);
    EXPECT_EQ(emptyLines, 3);
    const std::vector<std::string> oneSession = {"reset", "knobs", "status"};
    EXPECT_EQ(eventsByTempo["100.00"], oneSession);
    EXPECT_EQ(eventsByTempo["150.00"], oneSession);
    EXPECT_EQ(eventsByTempo["120.00"], oneSession);
    EXPECT_EQ(eventsByTempo.size(), 3u);

    // Nothing of the others comes after the later session's closing line.
    const std::vector<std::string> last(lines.end() - 7, lines.end());
    const std::vector<std::string> expectedLast = {"", std::string(kBannerPrefix) + "22050", kLogHeader,
                                                   "reset,0,-1,-1,0,11,0,0,0,0,0,0,120.00,0.000,0.000000,1.000000,0.000000",
                                                   "knobs,0,-1,-1,0,11,0,0,0,0,0,0,120.00,0.000,0.000000,1.000000,0.000000",
                                                   "status,1,-1,-1,0,11,0,0,0,0,0,0,120.00,0.000,0.000000,1.000000,0.000000",
                                                   kCleanClosing};
    EXPECT_EQ(last, expectedLast);
}

}  // namespace
