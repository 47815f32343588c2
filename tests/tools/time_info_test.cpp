// The time information the probe plug-in receives at each block, against
// positions worked out here from the tempo, the transport and the cycle.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tools/core/transport.h"
#include "tools/host_run.h"
#include "vst2/vst2.h"

using namespace hosttest;

namespace {

// Runs the host on the probe plug-in and compares the time information logged at each block with a
// position computed from the frame number alone. A scenario supplies command-line options and a
// function from rendered frame to expected position, and the parameterized test walks the block
// log in order, so a gap, a wrong position or a misplaced change flag shows at its own block.
// Other tests check block sizes against the rendered total, the order of the plug-in's set-up
// calls, and very short cycles, for which the transport is stepped directly as well. The flags
// combined here must be set whether the transport plays or not.
constexpr int kAlwaysValid = kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstTimeSigValid;

// What the song position should be at a block's first frame.
struct Expected {
    double ppq;
    // Counted along the song, not the render: it stands still while the transport is stopped and
    // goes back when the cycle wraps.
    double samplePos;
    double tempo;
    bool playing;
};

struct Scenario {
    const char* name;
    std::vector<std::string> args;
    double sampleRate;
    // Length of a bar in quarter notes, 3 for 3/4. It is checked against the reported time
    // signature and also gives the spacing of the bar lines.
    double barQuarters;
    // Takes the frame counted from the start of the render, which keeps growing through stops and
    // cycle jumps, so the function has to fold those in itself.
    std::function<Expected(std::int64_t frame)> expected;
    std::vector<std::int64_t> blockStarts;  // frames at which a block must start
    std::vector<std::int64_t> changedAt;    // blocks flagged kVstTransportChanged
    // In quarter notes. An end of 0 stands for no cycle, and the test then requires both cycle
    // flags to be clear.
    std::pair<double, double> cycle{0.0, 0.0};
};

// GoogleTest prints a failing parameter through this operator, which it finds because it shares
// Scenario's namespace; otherwise the struct would be shown as raw bytes.
std::ostream& operator<<(std::ostream& os, const Scenario& s) { return os << s.name; }

// 48 kHz at 120 beats per minute: 24000 frames a beat, 96000 a bar.
Expected steady(std::int64_t f) { return {f / 24000.0, static_cast<double>(f), 120.0, true}; }

// Twelve bars are rendered (eight of phrase, four of tail): from the end of
// the second bar on, every bar line is a jump back to the cycle start.
std::vector<std::int64_t> cycleJumps() {
    // Frame 0 is listed because the first block counts as changed too. The loop then adds ten
    // jumps, 192000 to 1056000, and leaves out 1152000, where the render ends.
    std::vector<std::int64_t> frames = {0};
    for (std::int64_t f = 192000; f < 12 * 96000; f += 96000) frames.push_back(f);
    return frames;
}

const Scenario kScenarios[] = {
    {"SteadyTempo", {}, 48000, 4, steady, {0}, {0}},
    {"TempoChangeAtTwoBars",
     {"--tempo-at", "2bars", "90"},
     48000,
     4,
     [](std::int64_t f) -> Expected {
         if (f < 192000) return steady(f);
         // At 90 beats per minute a beat takes 60 * 48000 / 90 = 32000 frames, so frame 224000 is
         // at 9.0 quarters. The sample position runs on unaffected, and the new tempo is not
         // expected to raise the changed flag.
         return {8.0 + (f - 192000) * 90.0 / (60.0 * 48000), static_cast<double>(f), 90.0, true};
     },
     {192000},
     {0}},
    {"StopAtOneBarPlayAtTwo",
     {"--stop-at", "1bars", "--play-at", "2bars"},
     48000,
     4,
     [](std::int64_t f) -> Expected {
         if (f < 96000) return steady(f);
         if (f < 192000) return {4.0, 96000.0, 120.0, false};
         // Playing resumes where it stopped, so the song stays 96000 frames behind the render:
         // frame 216000 gives 5.0 quarters and sample position 120000.
         return {4.0 + (f - 192000) / 24000.0, 96000.0 + (f - 192000), 120.0, true};
     },
     {96000, 192000},
     {0, 96000, 192000}},
    {"StoppedUntilOneAndAHalfSeconds",
     {"--stopped", "--play-at", "1.5s"},
     48000,
     4,
     [](std::int64_t f) -> Expected {
         if (f < 72000) return {0.0, 0.0, 120.0, false};
         // 1.5 s at 48 kHz is 72000 frames, which the song position lags behind from here on.
         return {(f - 72000) / 24000.0, static_cast<double>(f - 72000), 120.0, true};
     },
     {72000},
     {0, 72000}},
    {"CycleOverTheSecondBar",
     {"--cycle", "1bar", "2bars"},
     48000,
     4,
     [](std::int64_t f) -> Expected {
         if (f < 192000) return steady(f);
         // Every bar from then on replays the second bar.
         const std::int64_t into = (f - 192000) % 96000;
         // Frame 216000 is 24000 into the replay: 5.0 quarters, sample 120000. At 288000 the
         // remainder is 0 again, so the cycle end at 8.0 is not itself a position.
         return {4.0 + into / 24000.0, 96000.0 + into, 120.0, true};
     },
     {192000, 288000, 384000},
     cycleJumps(),
     {4.0, 8.0}},
    {"OddRateTempoBlockAndMetre",
     {"--rate", "44100", "--tempo", "133", "--block", "1000", "--time-signature", "3/4"},
     44100,
     3,
     [](std::int64_t f) -> Expected {
         return {static_cast<double>(f) * 133.0 / (60.0 * 44100.0), static_cast<double>(f), 133.0, true};
     },
     {0},
     {0}},
};

class BlockTimeInfo : public ::testing::TestWithParam<Scenario> {};

TEST_P(BlockTimeInfo, FollowsTheRenderedPosition) {
    const Scenario& s = GetParam();
    TempFolder folder;
    std::vector<std::string> args = {"-o", folder.path("out.wav"), "--tail", "4bars"};
    args.insert(args.end(), s.args.begin(), s.args.end());
    ProbeLog log;
    const HostRun run = runProbe(folder, args, &log);
    ASSERT_EQ(run.code, 0) << run.err;
    ASSERT_FALSE(log.blocks.empty());

    // First frame not yet covered, which is where the following block has to start.
    std::int64_t next = 0;
    int changedBlocks = 0;
    std::vector<std::int64_t> starts;
    for (const BlockRecord& b : log.blocks) {
        SCOPED_TRACE("block at frame " + std::to_string(b.start));
        ASSERT_TRUE(b.hasTime);
        EXPECT_EQ(b.start, next) << "blocks follow each other without gaps";
        // Taken from the block itself, not added to the old value, so one gap is reported once and
        // not again at each later block.
        next = b.start + b.frames;
        starts.push_back(b.start);
        const Expected e = s.expected(b.start);
        // The position may carry rounding from being summed up over tempo sections. 1e-9 of a
        // quarter is 0.000024 frames at 24000 frames a quarter, far below anything a wrong frame
        // would cause.
        EXPECT_NEAR(b.ppq, e.ppq, 1e-9);
        EXPECT_NEAR(b.samplePos, e.samplePos, 1e-6);
        EXPECT_EQ(b.tempo, e.tempo);
        EXPECT_EQ((b.flags & kVstTransportPlaying) != 0, e.playing);
        EXPECT_EQ(b.flags & kAlwaysValid, kAlwaysValid);
        EXPECT_EQ(b.sampleRate, s.sampleRate);
        EXPECT_EQ(b.sigNumerator * 4.0 / b.sigDenominator, s.barQuarters);
        // The bar start is the last bar line at or before the position.
        EXPECT_LE(b.barStart, b.ppq + 1e-9);
        // Exactly on a bar line the new bar must be reported: at 8.0 in 4/4 a bar start of 4.0
        // fails, since 4 + 4 is not above 8.
        EXPECT_GT(b.barStart + s.barQuarters, b.ppq + 1e-9);
        EXPECT_EQ(std::fmod(b.barStart, s.barQuarters), 0.0);
        const bool cycling = s.cycle.second > 0.0;
        EXPECT_EQ((b.flags & kVstTransportCycleActive) != 0, cycling);
        EXPECT_EQ((b.flags & kVstCyclePosValid) != 0, cycling);
        if (cycling) {
            EXPECT_EQ(b.cycleStart, s.cycle.first);
            EXPECT_EQ(b.cycleEnd, s.cycle.second);
            // The cycle's end is exclusive; a block due at the end must already be back at the
            // start.
            EXPECT_LT(b.ppq, s.cycle.second);
        }
        if (b.flags & kVstTransportChanged) {
            ++changedBlocks;
            EXPECT_NE(std::find(s.changedAt.begin(), s.changedAt.end(), b.start), s.changedAt.end())
                << "flagged as changed where nothing changed";
        }
    }
    // Together with the lookup in the loop this makes the flagged blocks match the list: none
    // outside it, and as many as it holds.
    EXPECT_EQ(changedBlocks, static_cast<int>(s.changedAt.size()));
    // Blocks may start elsewhere too; only these frames are compulsory, since an event there has
    // to split the block.
    for (std::int64_t frame : s.blockStarts)
        EXPECT_NE(std::find(starts.begin(), starts.end(), frame), starts.end()) << "no block starts at " << frame;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, BlockTimeInfo, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

// The parameter and tempo events may cut blocks short, hence the range from 1 to 777. Even uncut,
// 768000 frames are 988 blocks of 777 and one of 324. The tempo change does not alter the expected
// length.
TEST(BlockTimeInfo, BlocksNeverExceedTheBlockSizeAndCoverTheRender) {
    TempFolder folder;
    ProbeLog log;
    const HostRun run = runProbe(folder, {"-o", folder.path("out.wav"), "--block", "777", "--at", "3", "Level=-6",
                                          "--tempo-at", "5", "100"},
                                 &log);
    ASSERT_EQ(run.code, 0) << run.err;
    std::int64_t total = 0;
    for (const BlockRecord& b : log.blocks) {
        EXPECT_GE(b.frames, 1);
        EXPECT_LE(b.frames, 777);
        total += b.frames;
    }
    // Eight bars of the built-in phrase at 120 beats per minute.
    EXPECT_EQ(total, 8 * 96000);
    ASSERT_TRUE(log.contains("blocksize 777"));
}

TEST(BlockTimeInfo, ThePlugInIsOpenedSetUpAndResumedBeforeTheFirstBlock) {
    TempFolder folder;
    ProbeLog log;
    ASSERT_EQ(runProbe(folder, {"-o", folder.path("out.wav"), "--rate", "96000", "--block", "64"}, &log).code, 0);
    std::vector<std::string> order;
    for (const std::string& line : log.lines) {
        const std::string word = line.substr(0, line.find(' '));
        // A run of blocks counts as one entry. Since param and getchunk lines are not stored, they
        // do not break up such a run.
        if (word == "block" && !order.empty() && order.back() == "block") continue;
        if (word != "param" && word != "getchunk") order.push_back(word);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"version", "open", "samplerate", "blocksize", "mains", "start", "block",
                                               "stop", "mains", "close"}));
    EXPECT_TRUE(log.contains("version 2400"));
    EXPECT_TRUE(log.contains("samplerate 96000"));
    EXPECT_TRUE(log.contains("blocksize 64"));
    EXPECT_EQ(log.linesStartingWith("mains"), (std::vector<std::string>{"mains 1", "mains 0"}));
}

// The transport stepped from boundary to boundary, as the renderer steps it,
// through cycles down to far below a frame: the position always lies inside
// the cycle once it has been reached, and each wrap takes one step.
TEST(CycleWrap, ShortAndSubFrameCyclesStayInsideAndEndBlocksAtEachWrap) {
    constexpr double kFrameQuarters = 1.0 / 24000.0;  // 48 kHz at 120 beats per minute
    for (double length : {1e-12, 0.25 * kFrameQuarters, kFrameQuarters, 3.5 * kFrameQuarters}) {
        SCOPED_TRACE("cycle of " + std::to_string(length / kFrameQuarters) + " frames");
        const hosttool::TempoMap tempo(48000.0, 120.0);
        hosttool::TransportSettings settings;
        settings.cycle = {4.0, 4.0 + length};
        hosttool::Transport transport(tempo, settings);
        // The most frames a step may take within the cycle: 1 for the three shorter lengths and 4
        // for 3.5 frames, as a wrap between two frames takes effect at the next whole one.
        const std::int64_t longest = std::max<std::int64_t>(1, std::llround(std::ceil(length / kFrameQuarters)));
        std::int64_t frame = 0;
        while (frame < 96000 + 2000) {
            const std::int64_t next = transport.nextBoundary(frame);
            // Also keeps the loop finite: a boundary that does not move forward would repeat the
            // same frame for ever.
            ASSERT_GT(next, frame);
            if (frame > 96000) {
                ASSERT_LE(next - frame, longest) << "a block over a wrap at frame " << frame;
            }
            frame = next;
            transport.advanceTo(frame);
            // Frame 96000 is quarter 4.0, the cycle start; before it the song is still on its way
            // there.
            if (frame >= 96000) {
                ASSERT_GE(transport.songQuarters(), 4.0) << "at frame " << frame;
                ASSERT_LT(transport.songQuarters(), 4.0 + length) << "at frame " << frame;
            }
        }
    }
}

// At 8 kHz and 120 beats per minute a frame is 1/4000 of a quarter note.
TEST(CycleWrap, TheHostRefusesACycleShorterThanAFrameAndRendersAShortOne) {
    TempFolder folder;
    const std::vector<std::string> common = {"-o", folder.path("out.wav"), "--rate", "8000"};
    // These ends make cycles of 0.0000004 and 0.8 frames, both below the one-frame minimum.
    for (const char* end : {"4.0000000001", "4.0002"}) {
        std::vector<std::string> args = common;
        args.insert(args.end(), {"--cycle", "4", end});
        const HostRun run = runProbe(folder, args);
        EXPECT_EQ(run.code, 2) << end;
        EXPECT_NE(run.err.find("a cycle is at least one frame long"), std::string::npos) << run.err;
    }
    std::vector<std::string> args = common;
    args.insert(args.end(), {"--cycle", "4", "4.01"});
    ProbeLog log;
    const HostRun run = runProbe(folder, args, &log);
    ASSERT_EQ(run.code, 0) << run.err;
    for (const BlockRecord& b : log.blocks) {
        // Quarter 4 is reached at frame 16000. From there the cycle of 0.01 quarters lasts 40
        // frames, so no block may be longer.
        if (b.start < 16000) continue;
        EXPECT_LE(b.frames, 40) << "at frame " << b.start;
        EXPECT_GE(b.ppq, 4.0) << "at frame " << b.start;
        EXPECT_LT(b.ppq, 4.01) << "at frame " << b.start;
    }
}

}  // namespace
