// Take detection, arming, capture, resize, release and the background cue,
// as scenarios driven by synthetic audio and knob moves between blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/engine_harness.h"
#include "support/fnv1a.h"

using namespace engine_test;
using namespace morrowvane;

namespace {

constexpr double kRate = 8000.0;  // low enough to keep long scenarios fast under emulation

// Turning "Time" before the first block arms the engine with no take heard, so it has to wait. The
// capture then follows the last frame the envelope still counts as signal by half a second, 4000
// frames, and is not timed from the tone's own end.
TEST(TakeDetection, ToneAfterSilenceIsCapturedOnceItHasEnded) {
    EngineHarness h(kRate);
    h.enableLog();
    h.setChoice(kTime, "1 bar");
    const std::int64_t onset = 4000, end = onset + 16000;
    const Signal tone = toneBetween(onset, end, 0.01f, kRate);
    h.run(40000, tone);
    EXPECT_EQ(h.sequence(), "reset knobs armed_waiting_for_audio new_take captured");
    const DebugEvent* take = h.last("new_take");
    ASSERT_NE(take, nullptr);
    EXPECT_EQ(take->frame, onset);
    const DebugEvent* captured = h.last("captured");
    ASSERT_NE(captured, nullptr);
    // The 8 ms fall from 0.01 to the 0.00025 threshold: 64 ln 40 = 236.1 frames.
    EXPECT_NEAR(static_cast<double>(captured->last_signal - (end - 1)), 236.0, 2.0);
    // With a tail of 236 frames last_signal is 19999 + 236 = 20235, so the capture falls on frame
    // 24236 and retains 16236 frames: the decaying tail belongs to the take, the silent gap does
    // not.
    EXPECT_EQ(captured->frame, captured->last_signal + 4000 + 1) << "first frame past the end gap";
    EXPECT_EQ(captured->take_start, onset);
    EXPECT_EQ(captured->retained_frames, captured->last_signal + 1 - onset);
    EXPECT_EQ(captured->loop_frames, captured->retained_frames) << "\"Full\" loops the whole take";
    EXPECT_EQ(h.fx.state.capture.take.retainedStart, onset);
}

struct BurstCase {
    double gapSeconds;
    std::size_t takes;
};

class Bursts : public ::testing::TestWithParam<BurstCase> {};

TEST_P(Bursts, SilenceLongerThanTheGapSeparatesTakes) {
    const BurstCase c = GetParam();
    EngineHarness h(kRate);
    h.enableLog();
    const std::int64_t first = 2000, length = 1600;
    const std::int64_t second = first + length + static_cast<std::int64_t>(c.gapSeconds * kRate);
    const Signal a = toneBetween(first, first + length, 1.0f, kRate);
    const Signal b = toneBetween(second, second + length, 1.0f, kRate);
    h.run(second + length + 8000, [&](std::int64_t f) { return a(f) + b(f); });
    const auto takes = h.named("new_take");
    ASSERT_EQ(takes.size(), c.takes);
    if (c.takes == 2) {
        EXPECT_EQ(takes[1]->frame, second);
    }
    // When the gap is too short the second burst extends the first take, whose start stays at
    // frame 2000.
    EXPECT_EQ(h.fx.state.detector.takeStart, c.takes == 2 ? second : first);
}

INSTANTIATE_TEST_SUITE_P(Gaps, Bursts, ::testing::Values(BurstCase{0.1, 1}, BurstCase{0.3, 2}));

// The base threshold is 0.00025, so an onset out of silence needs 0.000375. The first tone lies
// between the two levels and the second above both.
TEST(TakeDetection, AfterSilenceAnOnsetNeedsOneAndAHalfTimesTheThreshold) {
    EngineHarness h(kRate);
    h.enableLog();
    h.run(8000, toneBetween(0, 8000, 0.0003f, kRate));  // 1.2 x threshold
    EXPECT_TRUE(h.named("new_take").empty());
    // Signals are asked for absolute frame numbers, so this tone has to begin at 8000, where the
    // previous run stopped.
    h.run(8000, toneBetween(8000, 16000, 0.0004f, kRate));  // 1.6 x threshold
    ASSERT_EQ(h.named("new_take").size(), 1u);
    EXPECT_EQ(h.named("new_take")[0]->frame, 8000);
}

TEST(TakeDetection, LoudEnvelopeFreezesTheNoiseFloor) {
    EngineHarness h(kRate, 200);
    // Three seconds are more than 37 time constants of 80 ms, so the floor has settled by the end.
    h.run(24000, toneBetween(0, 24000, 0.0001f, kRate));
    const float floor = h.fx.state.detector.noiseFloor;
    EXPECT_NEAR(floor, 0.0001f, 0.00001f) << "the floor follows a quiet input";
    h.run(8000, toneBetween(24000, 32000, 0.01f, kRate));
    // Exact equality is meant: a single follower step towards 0.01 would already change the value.
    EXPECT_EQ(h.fx.state.detector.noiseFloor, floor);
}

// A take that has sounded longer than the history holds is captured as the
// history's last 128 s, never from its onset, which the ring has overwritten.
TEST(Capture, ATakeLongerThanTheHistoryKeepsItsLast128Seconds) {
    constexpr double rate = 1000.0;  // 128 000 frames of history
    EngineHarness h(rate, 250);
    h.enableLog();
    const Signal tone = toneBetween(100, 200000, 0.5f, rate);
    // 134000 frames are 536 whole blocks of 250, and the knob turned afterwards takes effect on
    // frame 134000, the first of the next block.
    h.run(134000, tone);
    ASSERT_EQ(h.fx.state.detector.takeStart, 100);
    h.setChoice(kTime, "1 bar");
    h.run(250, tone);
    ASSERT_EQ(h.named("captured").size(), 1u);
    // The retained range is 6000 up to 134000, exclusive, although the take began at frame 100.
    EXPECT_EQ(h.fx.state.capture.take.retainedStart, 134000 - 128000);
    EXPECT_EQ(h.fx.state.capture.take.retainedFrames, 128000);
}

// A take heard and still sounding, then "Time" turned at a block start.
struct ArmedMidTake : ::testing::Test {
    ArmedMidTake() : h(kRate) {
        h.enableLog();
        tone = toneBetween(1000, 60000, 0.5f, kRate);
        // armAt is declared below but has a default initialiser, which runs before this body. At
        // 3072 it is a multiple of the block size, so the arm meets a block start after twelve
        // full blocks.
        h.run(armAt, tone);
        mark = h.events.size();
        h.setChoice(kTime, "1 bar");
        h.run(256, tone);
    }
    EngineHarness h;
    Signal tone;
    std::int64_t armAt = 256 * 12;
    std::size_t mark = 0;
};

TEST_F(ArmedMidTake, CapturesAtTheFirstFrameOfTheBlock) {
    EXPECT_EQ(h.sequence(mark), "knobs armed_with_history captured");
    const DebugEvent* captured = h.last("captured");
    ASSERT_NE(captured, nullptr);
    EXPECT_EQ(captured->frame, armAt);
    EXPECT_EQ(captured->take_start, 1000);
    EXPECT_EQ(captured->retained_frames, armAt - 1000) << "ends at the capture frame, exclusive";
    // Capturing does not disarm the engine.
    EXPECT_TRUE(h.fx.state.capture.armed);
    EXPECT_EQ(h.fx.state.loop.loopFrames, armAt - 1000);
}

TEST_F(ArmedMidTake, ReleaseFadesOutIn12MsAndFreesTheTake) {
    h.run(8000, tone);
    mark = h.events.size();
    h.setChoice(kTime, kTimeRelease);
    // Setting a knob processes no audio, so this is still the first frame of the block that will
    // see the release: 3072 + 256 + 8000 = 11328.
    const std::int64_t releaseAt = h.fx.state.history.frame;
    ASSERT_TRUE(h.runUntil("released", 4000, tone));
    EXPECT_EQ(h.sequence(mark), "knobs release_requested released");
    // From full gain, 1 / (0.012 * 8000) per frame.
    EXPECT_EQ(h.last("released")->frame, releaseAt + 96);
    EXPECT_EQ(h.fx.state.loop.loopFrames, 0);
    EXPECT_EQ(h.fx.state.capture.take.retainedFrames, 0);
    // The loop's length, 2072 frames, outlives the freed take.
    EXPECT_EQ(h.fx.state.capture.regrabFrames, armAt - 1000);
}

TEST_F(ArmedMidTake, RearmingWithinTheFadeStartsCaptureOver) {
    h.run(2560, tone);
    h.setChoice(kTime, kTimeRelease);
    // 32 of the 96 fade frames pass, so the re-arm meets a loop that is still sounding and no
    // "released" event comes between.
    h.run(32, tone);
    ASSERT_GT(h.fx.state.loop.loopGain, 0.0f) << "still fading";
    mark = h.events.size();
    h.setChoice(kTime, "2 bars");
    h.run(256, tone);
    EXPECT_EQ(h.sequence(mark), "knobs armed_with_history captured");
    const DebugEvent* captured = h.last("captured");
    // That is frame 5920. The take still starts at 1000, so 4920 frames are retained instead of
    // the first capture's 2072.
    EXPECT_EQ(captured->frame, armAt + 256 + 2560 + 32);
    EXPECT_EQ(captured->retained_frames, captured->frame - 1000) << "the take captured anew, longer";
}

TEST_F(ArmedMidTake, ResizeKeepsThePlayPosition) {
    const std::int32_t retained = h.fx.state.capture.take.retainedFrames;  // 2072
    h.run(1000, tone);
    const double before = h.fx.state.loop.loopPhase;
    // Phase per frame: 120 bpm is 0.00025 beats a frame at 8000 Hz, and a bar has four beats,
    // which gives 0.0000625. The loop's length plays no part in it.
    const double rate = 120.0 / (kRate * 60.0) / 4.0;  // "1 bar" Time
    mark = h.events.size();
    h.setChoice(kGrabDivision, "1/8");  // "1/8": 2000 frames at 120 bpm
    h.run(1, tone);
    EXPECT_EQ(h.sequence(mark), "knobs resized");
    EXPECT_EQ(h.fx.state.loop.loopFrames, 2000);
    const double p = before * retained;
    // The position in frames is kept and folded into the new length. A phase of 0.98 would be
    // frame 2030.56 of 2072, which folds to 30.56 of 2000 and a phase of 0.01528. The added rate
    // is the one frame run since `before` was read.
    const double expected = (p - 2000.0 * std::floor(p / 2000.0)) / 2000.0 + rate;
    EXPECT_NEAR(h.fx.state.loop.loopPhase, expected, 1e-12);
    EXPECT_TRUE(h.fx.state.loop.useResizeFallback);

    mark = h.events.size();
    // At 4000 frames a beat, 16 bars are 256000 frames and 8 bars 128000. Both are cut to the 2072
    // retained, so the second turn changes no length.
    h.setChoice(kGrabDivision, "16 bars");  // "16 bars" is longer than the take: the whole take
    h.run(1, tone);
    h.setChoice(kGrabDivision, "8 bars");
    h.run(1, tone);
    EXPECT_EQ(h.sequence(mark), "knobs resized knobs resize_unchanged");
    EXPECT_EQ(h.fx.state.loop.loopFrames, retained);
}

TEST(Arming, WaitingArmIsCancelledByRelease) {
    EngineHarness h(kRate);
    h.enableLog();
    h.setChoice(kTime, "1/4");
    h.run(256, silence());
    h.setChoice(kTime, kTimeRelease);
    h.run(256, silence());
    // No loop was playing, so the release ends in "arm_cancelled" and there is no fade to report
    // with "released".
    EXPECT_EQ(h.sequence(), "reset knobs armed_waiting_for_audio knobs release_requested arm_cancelled");
    EXPECT_FALSE(h.fx.state.capture.armed);
    EXPECT_EQ(h.fx.state.capture.armFrame, -1);
}

// The whole cue story at 120 bpm: a loop plays, the grab knob goes to "Full"
// and then to "1 bar", the next take is recorded in the background and a
// re-arm loads it.
struct CueStory : ::testing::Test {
    static constexpr double rate = 1000.0;  // 1 bar = 2000 frames, cue delay 350
    CueStory() : h(rate, 50) {
        h.enableLog();
        const Signal first = toneBetween(100, 6000, 0.5f, rate);
        const Signal second = toneBetween(9000, 20000, 0.5f, rate);
        // Captured by value, because both tones are locals of this constructor and the signal is
        // called long after it has returned.
        signal = [=](std::int64_t f) { return first(f) + second(f); };
        h.setChoice(kGrabDivision, "1/2");  // "1/2": 1000 frames
        h.run(5000, signal);
        h.setChoice(kTime, "1 bar");
        h.run(50, signal);  // captures 100..5000, loops its first 1000 frames
    }
    void turnGrab(int label) {
        h.setChoice(kGrabDivision, label);
        h.run(50, signal);
    }
    void turnTime(int label) {
        h.setChoice(kTime, label);
        h.run(50, signal);
    }
    EngineHarness h;
    Signal signal;
};

TEST_F(CueStory, FromMenuToLoadedCue) {
    ASSERT_EQ(h.fx.state.capture.take.retainedFrames, 4900);
    ASSERT_EQ(h.fx.state.loop.loopFrames, 1000);
    std::size_t mark = h.events.size();
    turnGrab(kGrabFull);
    EXPECT_EQ(h.sequence(mark), "knobs cue_menu resized") << "\"Full\" also plays the whole take";
    EXPECT_EQ(h.fx.state.loop.loopFrames, 4900);

    mark = h.events.size();
    const std::int64_t chosenAt = h.fx.state.history.frame;
    turnGrab(6);  // "1 bar"
    EXPECT_EQ(h.sequence(mark), "knobs") << "choosing the cue's length does not resize the loop";
    EXPECT_EQ(h.fx.state.loop.loopFrames, 4900);
    ASSERT_TRUE(h.runUntil("cue_waiting", 1000, signal));
    const DebugEvent* waiting = h.last("cue_waiting");
    // The delay may be noticed up to one block late, hence a window of 50 frames and not an exact
    // frame.
    EXPECT_GE(waiting->frame, chosenAt + 350);
    EXPECT_LT(waiting->frame, chosenAt + 350 + 50);
    EXPECT_EQ(h.fx.state.capture.cueFrames, 2000);

    ASSERT_TRUE(h.runUntil("cue_ready", 20000, signal));
    // The first tone still sounds, until frame 6000, when the cue starts waiting. The cue ignores
    // it and records from the next onset.
    EXPECT_EQ(h.last("cue_recording")->frame, 9000);
    EXPECT_EQ(h.last("cue_ready")->frame, 9000 + 2000);

    mark = h.events.size();
    turnTime(kTimeRelease);
    h.run(500, signal);
    turnTime(6);
    // The finished cue takes the place of a new capture, so no "captured" event appears although
    // the second tone is sounding.
    EXPECT_EQ(h.sequence(mark), "knobs release_requested released knobs cue_loaded");
    EXPECT_EQ(h.fx.state.capture.take.retainedStart, 9000);
    EXPECT_EQ(h.fx.state.capture.take.retainedFrames, 2000);
    EXPECT_EQ(h.fx.state.loop.loopFrames, 2000);
    EXPECT_EQ(h.fx.state.capture.cueState, CueState::Idle);
}

TEST_F(CueStory, RearmWhileTheCueWaitsReplaysTheOldLoop) {
    turnGrab(kGrabFull);
    turnGrab(4);  // "1/4"
    ASSERT_TRUE(h.runUntil("cue_waiting", 1000, signal));
    turnTime(kTimeRelease);  // 12 ms at 1000 Hz: released within the block
    ASSERT_NE(h.last("released"), nullptr);
    EXPECT_EQ(h.fx.state.capture.take.retainedFrames, 4900) << "a pending cue keeps the retained take";
    const std::size_t mark = h.events.size();
    turnTime(3);
    // The first tone is still sounding here, yet the re-arm neither captures it again nor uses the
    // knob's "1/4", which would be 500 frames. The cue goes on waiting for its own take.
    EXPECT_EQ(h.sequence(mark), "knobs cue_pending_regrab");
    EXPECT_EQ(h.fx.state.loop.loopFrames, 4900) << "the length the loop had at release";
    EXPECT_EQ(h.fx.state.capture.cueState, CueState::Waiting);
}

TEST_F(CueStory, AReadyCueExpiresBeforeItsFramesLeaveTheHistory) {
    turnGrab(kGrabFull);
    turnGrab(6);
    ASSERT_TRUE(h.runUntil("cue_ready", 20000, signal));
    turnTime(kTimeRelease);
    ASSERT_NE(h.last("released"), nullptr);
    EXPECT_EQ(h.fx.state.capture.take.retainedFrames, 4900) << "a ready cue keeps the retained take for a regrab";
    ASSERT_TRUE(h.runUntil("cue_expired", 130000, silence()));
    // At this frame the cue's first frame is 128001 frames old, one more than the 128 s limit. The
    // ring has two slots to spare, so slot 9000 would be rewritten by frame 137002.
    EXPECT_EQ(h.last("cue_expired")->frame, 9000 + 128000 + 1);
    EXPECT_EQ(h.fx.state.capture.cueState, CueState::Idle);
    EXPECT_EQ(h.fx.state.capture.take.retainedFrames, 0);
}

// Every build must take the same decisions: the whole event stream of a
// scenario, fields and all, hashes to one constant.
TEST_F(CueStory, SameEventsOnEveryBuild) {
    turnGrab(kGrabFull);
    turnGrab(6);
    h.run(12000, signal);
    turnTime(kTimeRelease);
    h.run(500, signal);
    turnTime(6);
    h.run(3000, signal);
    std::uint64_t hash = testing_host::kFnv1aStart;
    auto mix = [&](const void* data, std::size_t size) { testing_host::fnv1aBytes(hash, data, size); };
    // A copy, so that the name's pointer can be cleared. The name is hashed by its characters,
    // since its address differs between builds. The other three calls read runs of neighbouring
    // fields of one width, so reordering or inserting fields in those runs changes the digest too.
    for (DebugEvent e : h.events) {
        mix(e.event, std::strlen(e.event));
        e.event = nullptr;
        mix(&e.frame, sizeof e.frame * 3);
        mix(&e.time_index, sizeof(std::int32_t) * 8);
        mix(&e.bpm, sizeof(double) * 5);
    }
    // The count includes "status" events, as the digest does. Checked apart from the digest, it
    // tells a missing or extra event from a changed field.
    EXPECT_EQ(h.events.size(), 40u);
    EXPECT_EQ(hash, 0xfccc1bf1d5bc9eacull) << std::hex << "digest 0x" << hash;
}

}  // namespace
