// Preparation, reset, the history and preserve rings, and the status cadence.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/engine_harness.h"
#include "engine/live_path.h"
#include "engine/zeroed_ring.h"
#include "framework/sample_rate.h"

using namespace engine_test;
using namespace morrowvane;

namespace {

// One block of four frames of 1.0 into outputs pre-filled with `marker`;
// answers the first output sample.
float processMarkedBlock(Morrowvane& fx, float marker) {
    // Both channels share this buffer, so a write to the first frame of either one replaces the
    // marker. The input is 1.0, so a plain pass-through shows as well.
    float out[4] = {marker, marker, marker, marker};
    float in[4] = {1, 1, 1, 1};
    const float* ins[2] = {in, in};
    float* outs[2] = {out, out};
    zrn::ProcessContext context;
    context.inputs = ins;
    context.outputs = outs;
    context.numInputs = context.numOutputs = 2;
    context.numFrames = 4;
    fx.process(context);
    return out[0];
}

TEST(EnginePreparation, RingsHold128SecondsAndKeepFramesAcrossRates) {
    Morrowvane fx;
    EXPECT_TRUE(fx.rings.historyRing.empty());
    fx.prepare(128, 44100.0);
    // 128 s at 44100 Hz are 5644800 frames, and the ring has two more. At 48000 Hz the same sum
    // gives 6144002.
    EXPECT_EQ(fx.rings.historyRing.size(), 5644802u);
    EXPECT_EQ(fx.rings.preserveRing.size(), 5644802u);
    fx.rings.historyRing[100] = {0.25f, -0.5f};
    fx.rings.preserveRing[7] = {1.0f, 2.0f};
    fx.prepare(128, 48000.0);
    EXPECT_EQ(fx.rings.historyRing.size(), 6144002u);
    EXPECT_EQ(fx.rings.preserveRing.size(), 6144002u);
    // Frames keep their slot numbers when the ring grows, but the frame counter starts again at 0.
    EXPECT_EQ(fx.rings.historyRing[100].left, 0.25f) << "preparing again resizes, never clears";
    EXPECT_EQ(fx.rings.historyRing[100].right, -0.5f);
    EXPECT_EQ(fx.rings.preserveRing[7].right, 2.0f);
    EXPECT_EQ(fx.state.history.frame, 0);
    EXPECT_EQ(fx.preparedSampleRate, 48000.0);
}

TEST(EnginePreparation, WindowAndCoefficients) {
    Morrowvane fx;
    fx.prepare(128, 44100.0);
    EXPECT_EQ(fx.grainWindow[0], 0.0f);
    EXPECT_EQ(fx.grainWindow[256], 1.0f);
    // The window rises through one half at a quarter of its 512 steps and peaks in the middle.
    // Index 512 is a valid entry, so the table holds both end points.
    EXPECT_FLOAT_EQ(fx.grainWindow[128], 0.5f);
    EXPECT_NEAR(fx.grainWindow[512], 0.0f, 1e-12f);
    // 0.012 * 44100 = 529.2 frames, used without rounding to a whole frame.
    EXPECT_EQ(fx.state.loop.releaseStep, static_cast<float>(1.0 / 529.2)) << "12 ms at 44.1 kHz";
}

// Each one-pole follower covers 1 - 1/e of a step after its time constant:
// 8 ms for the crossfade and the envelope's decay, 80 ms for the noise floor.
TEST(EnginePreparation, FollowersReachOneMinusOneOverEAfterTheirTimeConstant) {
    constexpr double kOneMinusInverseE = 0.6321;
    for (double rate : {8000.0, 44100.0, 96000.0}) {
        SCOPED_TRACE(rate);
        FrameState s;
        s.prepare(rate);

        const long crossfadeFrames = std::lround(rate * 0.008);
        // Working on copies lets the three followers start from the same freshly prepared state.
        OutputMix mix = s.mix;
        for (long n = 0; n < crossfadeFrames; ++n) mix.mix({1.0f, 1.0f}, 1.0f, true, 0.0f, 0.0f);
        // At 44100 Hz 8 ms are 352.8 frames and the loop runs 353. The tolerance covers that
        // rounding.
        EXPECT_NEAR(mix.wetMix, kOneMinusInverseE, 0.002) << "crossfade towards the processed signal";

        TakeDetector envelope = s.detector;
        // The envelope jumps to a peak in a single frame. Only its fall is gradual, down to 1/e =
        // 0.368 after 8 ms.
        envelope.hear(1.0f, false);
        for (long n = 0; n < crossfadeFrames; ++n) envelope.hear(0.0f, false);
        EXPECT_NEAR(envelope.envelope, 1.0 - kOneMinusInverseE, 0.002) << "envelope decay after a peak";

        TakeDetector floor = s.detector;
        const long floorFrames = std::lround(rate * 0.08);
        // 0.0001 stays below the detection threshold, since a loud envelope would freeze the
        // floor. At 8000 Hz the loop runs 640 frames and the floor reaches about 0.0000632.
        for (long n = 0; n < floorFrames; ++n) floor.hear(0.0001f, false);
        EXPECT_NEAR(floor.noiseFloor / 0.0001f, kOneMinusInverseE, 0.002) << "noise floor under a quiet input";
    }
}

TEST(EnginePreparation, RatesThatCannotSizeTheRingsLeaveThemEmpty) {
    const double aboveHighest = std::nextafter(zrn::kHighestSampleRate, 1e12);
    const double belowLowest = std::nextafter(zrn::kLowestSampleRate, 0.0);
    // The tiny rates are positive, so a test for zero or less would let them through. 16e6 Hz
    // would need 2048000002 frames, which still fits an int32, so a test for overflow alone would
    // not refuse it either.
    for (double rate : {0.0, -44100.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e12, aboveHighest,
                        2e6, 16e6, 4.9e-324, 1e-310, 2.3e-308, 1e-300, belowLowest}) {
        Morrowvane fx;
        fx.prepare(128, 44100.0);
        // The valid preparation before this one has filled the rings, so the test shows that a
        // refused rate empties them and does not leave the old ones in use.
        fx.prepare(128, rate);
        EXPECT_TRUE(fx.rings.historyRing.empty()) << rate;
        EXPECT_TRUE(fx.rings.preserveRing.empty()) << rate;
        EXPECT_TRUE(std::isfinite(fx.state.mix.smoothing)) << rate;
        EXPECT_EQ(processMarkedBlock(fx, 7.0f), 7.0f) << "an engine without rings does not touch the outputs";
        EXPECT_EQ(fx.state.history.frame, 0);
    }
}

// The highest rate that audio hardware runs at is the last one that sizes
// rings; 1 Hz the first.
TEST(EnginePreparation, SupportedRatesRunFrom1HzTo768kHz) {
    // 0.999999999999999889 is the largest double below 1.0, so the table pins both limits to the
    // exact neighbouring value. NaN compares false with everything and has to come out as
    // unsupported.
    const struct {
        double rate;
        bool supported;
    } cases[] = {
        {4.9e-324, false},
        {2.2250738585072014e-308, false},
        {1e-300, false},
        {0.999999999999999889, false},
        {1.0, true},
        {8000.0, true},
        {192000.0, true},
        {zrn::kHighestSampleRate, true},
        {std::nextafter(zrn::kHighestSampleRate, 1e9), false},
        {-0.0, false},
        {std::nan(""), false},
    };
    EXPECT_EQ(zrn::kHighestSampleRate, 768000.0);
    EXPECT_EQ(zrn::kLowestSampleRate, 1.0);
    for (const auto& c : cases) EXPECT_EQ(zrn::isSupportedSampleRate(c.rate), c.supported) << c.rate;
}

TEST(EnginePreparation, ProcessBeforePrepareTouchesNothing) {
    Morrowvane fx;
    EXPECT_EQ(processMarkedBlock(fx, 3.0f), 3.0f);
    EXPECT_EQ(fx.state.history.frame, 0);
    // The block is dropped before any logging, so the reset line is still owed and the log has not
    // seen a "Time" index yet.
    EXPECT_TRUE(fx.events.resetPending);
    EXPECT_EQ(fx.events.loggedTimeIndex, -1);
}

// Each part of the frame state resets exactly its own fields: what a reset
// keeps is named here, everything else returns to its constructed value.
TEST(EngineReset, EachPartResetsExactlyItsOwnFields) {
    EngineHarness h(1000.0);
    h.setChoice(kTime, "1/4");
    h.setChoice(kGrabDivision, "1/4");
    h.setChoice(kGate, "1/8");
    // The tone's envelope falls from 0.5 to 0.00025 in 8 ln 2000 = 61 frames, and the end gap is
    // 500 more. The capture therefore comes near frame 2560, and 3000 frames leave time for it to
    // play.
    h.run(3000, toneBetween(100, 2000, 0.5f, 1000.0));
    ASSERT_GT(h.fx.state.capture.take.retainedFrames, 0);
    h.setChoice(kGrabDivision, "1/2");  // a resize: the loop's last frame fills in
    h.run(1, silence());
    const FrameState busy = h.fx.state;
    ASSERT_TRUE(busy.loop.useResizeFallback);
    // Set by hand because the host never plays here. The value differs from the constructed one,
    // so a reset that touched it would show.
    h.fx.events.loggedPlaying = true;
    h.fx.reset();
    const FrameState& reset = h.fx.state;

    FrameState fresh;
    fresh.prepare(1000.0);                             // prepared coefficients stay
    fresh.loop.take = busy.loop.take;                  // a view, read only while a loop plays
    fresh.mix.gatePhase = busy.mix.gatePhase;          // re-derived at every block
    fresh.clock.lastTimeIndex = 3;                     // the remembered division

    // In these pairs the first check proves that the scenario really changed the part. Without it
    // the second could pass although the reset did nothing. A field added to a part must either
    // reset or be listed as an exception above.
    EXPECT_FALSE(busy.history == fresh.history);
    EXPECT_TRUE(reset.history == fresh.history);
    EXPECT_FALSE(busy.detector == fresh.detector);
    EXPECT_TRUE(reset.detector == fresh.detector);
    EXPECT_FALSE(busy.capture == fresh.capture);
    EXPECT_TRUE(reset.capture == fresh.capture);
    EXPECT_FALSE(busy.loop == fresh.loop);
    EXPECT_TRUE(reset.loop == fresh.loop);
    EXPECT_FALSE(busy.mix == fresh.mix);
    EXPECT_TRUE(reset.mix == fresh.mix);
    EXPECT_FALSE(busy.clock == fresh.clock);
    EXPECT_TRUE(reset.clock == fresh.clock);
    EXPECT_FALSE(busy.status == fresh.status);
    EXPECT_TRUE(reset.status == fresh.status);
    EXPECT_EQ(h.fx.liveGrains.activeCount + h.fx.takeGrains.activeCount, 0);
    // Outside the frame state: the rings keep their size (a reset never
    // allocates), the log remembers what it said and owes a reset line.
    EXPECT_EQ(h.fx.rings.historyRing.size(), 128002u);
    EXPECT_TRUE(h.fx.events.loggedPlaying);
    EXPECT_TRUE(h.fx.events.resetPending);
}

TEST(EngineStatus, FirstBlockLogsResetKnobsThenStatusEverySecond) {
    EngineHarness h(8000.0);
    h.enableLog();
    // Status frames count from 1, so they fall on 1, 8001 and 16001. The ten extra frames are
    // there to reach the third.
    h.run(8000 * 2 + 10, silence());
    const auto names = h.names();
    ASSERT_GE(names.size(), 5u);
    EXPECT_EQ(names[0], "reset");
    EXPECT_EQ(names[1], "knobs");
    EXPECT_EQ(names[2], "status");
    const auto status = h.named("status");
    ASSERT_EQ(status.size(), 3u);
    EXPECT_EQ(status[0]->frame, 1);
    EXPECT_EQ(status[1]->frame, 8001);
    EXPECT_EQ(status[2]->frame, 16001);
}

TEST(EngineStatus, StatusCarriesAndClearsTheInputPeak) {
    EngineHarness h(1000.0, 100);
    h.enableLog();
    // Frame 300 lies between the status events at frames 1 and 1001, so the second one reports it.
    // The third, at 2001, has heard just silence since.
    h.run(1500, [](std::int64_t f) { return f == 300 ? -0.5f : 0.0f; });
    const auto status = h.named("status");
    ASSERT_EQ(status.size(), 2u);
    EXPECT_EQ(status[0]->input_peak, 0.0);
    EXPECT_EQ(status[1]->input_peak, 0.5) << "largest magnitude since the previous status";
    h.run(1000, silence());
    EXPECT_EQ(h.named("status").back()->input_peak, 0.0);
}

TEST(EngineStatus, PreparationRearmsResetAndKnobsButNotTransport) {
    EngineHarness h(1000.0, 100);
    h.enableLog();
    h.host.isPlaying = true;
    h.run(200, silence());
    EXPECT_EQ(h.sequence(), "reset knobs transport");
    const std::size_t mark = h.events.size();
    // Preparing again makes the engine repeat its reset and knob lines, but the host was playing
    // before and still is, so there is no transport change to log.
    h.fx.prepare(100, 2000.0);
    h.run(200, silence());
    EXPECT_EQ(h.sequence(mark), "reset knobs");
}

TEST(EngineStatus, KnobsOnlyWhenAChoiceIndexChanges) {
    EngineHarness h(1000.0, 100);
    h.enableLog();
    h.setChoice(kTime, "1/4");
    h.run(100, silence());
    std::size_t mark = h.events.size();
    // 0.27 * 12 = 3.24, which still selects label 3: the knob's raw value moved, its choice did
    // not.
    h.fx.setNormalisedValue(kTime, 3.0f / 12.0f + 0.02f);  // still label 3
    h.run(100, silence());
    EXPECT_EQ(h.sequence(mark), "");
    mark = h.events.size();
    h.setChoice(kTime, "1/2");
    h.run(100, silence());
    EXPECT_EQ(h.named("knobs").size(), 2u);
    EXPECT_EQ(h.named("knobs").back()->time_index, 4);
}

TEST(EngineHistory, WritesEveryFrameAndMirrorsASingleInput) {
    EngineHarness h(1000.0, 64);
    zrn::ProcessContext& c = h.host;
    c.numInputs = 1;
    // 500 frames in blocks of 64 end with a block of 52, so the write index has to follow the
    // frames processed and not the block size.
    h.run(500, [](std::int64_t f) { return static_cast<float>(f) * 0.001f; });
    EXPECT_EQ(h.fx.state.history.frame, 500);
    EXPECT_EQ(h.fx.state.history.historyWriteIndex, 500);
    for (int f : {0, 1, 250, 499}) {
        EXPECT_EQ(h.fx.rings.historyRing[f].left, static_cast<float>(f) * 0.001f);
        EXPECT_EQ(h.fx.rings.historyRing[f].right, h.fx.rings.historyRing[f].left) << "one input: right is left";
    }
}

// A ring of 128002 frames at 1000 Hz, lapped by three frames: the write index
// wraps to slot 0 at the ring's length, never writing past the last slot.
TEST(EngineHistory, ALapWrapsTheWriteIndexAtTheRingsLength) {
    EngineHarness h(1000.0, 1000);
    ASSERT_EQ(h.fx.ringFrames(), 128002);
    // Dividing by 2^17 keeps these values exact in a float, so the slots can be compared for
    // equality.
    const auto ramp = [](std::int64_t f) { return static_cast<float>(f) / 131072.0f; };
    // The last block covers frames 128000 to 128004 and wraps in its middle: frame 128001 goes to
    // the last slot, frame 128002 to slot 0.
    h.run(128002 + 3, ramp);
    EXPECT_EQ(h.fx.state.history.frame, 128005);
    EXPECT_EQ(h.fx.state.history.historyWriteIndex, 3);
    EXPECT_EQ(h.fx.rings.historyRing[0].left, 128002.0f / 131072.0f);
    EXPECT_EQ(h.fx.rings.historyRing[1].left, 128003.0f / 131072.0f);
    EXPECT_EQ(h.fx.rings.historyRing[2].left, 128004.0f / 131072.0f);
    EXPECT_EQ(h.fx.rings.historyRing[3].left, 3.0f / 131072.0f) << "not yet written on this lap";
    EXPECT_EQ(h.fx.rings.historyRing[128001].left, 128001.0f / 131072.0f);
}

TEST(EngineHistory, NonFiniteInputIsStoredAsSilenceAndDoesNotFreezeDetection) {
    EngineHarness h(1000.0, 50);
    h.enableLog();
    const float inf = std::numeric_limits<float>::infinity();
    // A NaN that reached the envelope would stay there, since further arithmetic on it gives NaN
    // and comparisons with it are false. The burst at 2000 checks that detection still works
    // afterwards.
    auto bad = [&](std::int64_t f) -> float {
        if (f == 100) return inf;
        if (f == 101) return std::nanf("");
        if (f == 102) return -inf;
        if (f >= 2000 && f < 2300) return 0.2f;
        return 0.0f;
    };
    h.run(3000, bad);
    EXPECT_EQ(h.fx.rings.historyRing[100].left, 0.0f);
    EXPECT_EQ(h.fx.rings.historyRing[101].right, 0.0f);
    EXPECT_EQ(h.fx.rings.historyRing[102].left, 0.0f);
    EXPECT_TRUE(std::isfinite(h.fx.state.detector.envelope));
    const auto takes = h.named("new_take");
    ASSERT_EQ(takes.size(), 1u) << "the bad samples are silence, the later burst is a take";
    EXPECT_EQ(takes[0]->frame, 2000);
}

TEST(EngineHistory, RetainedTakeOlderThanTheRingComesBackFromThePreserveRing) {
    // 1000 Hz keeps the 128-second ring small: 128002 frames.
    EngineHarness h(1000.0, 500);
    const std::int64_t begin = 1000, end = 4000;
    // Between begin and end the values lie from 0.1 to 0.9, far above the threshold, and vary from
    // frame to frame, so a frame stored in the wrong slot would not match.
    auto signal = [&](std::int64_t f) { return f >= begin && f < end ? 0.5f + 0.4f * noiseAt(f) : 0.0f; };
    h.setChoice(kTime, "1 bar");
    h.run(6000, signal);
    ASSERT_EQ(h.fx.state.capture.take.retainedStart, begin);
    const std::int32_t taken = h.fx.state.capture.take.retainedFrames;
    ASSERT_GT(taken, 2900);
    // More than one full lap of other noise replaces the take in the history ring. The counter
    // ends at 139002, more than 134000 frames past the take.
    h.run(h.fx.ringFrames() + 5000, [](std::int64_t f) { return noiseAt(f + 77); });
    const std::int32_t ring = h.fx.ringFrames();
    for (std::int64_t x = begin; x < begin + taken; ++x) {
        const bool overwritten = h.fx.state.history.frame - x > ring;
        ASSERT_TRUE(overwritten);
        // The preserve ring uses the same slot rule as the history, the frame number modulo the
        // ring's length. `signal` depends on the frame number alone, so it can be asked again for
        // the expected value.
        const StereoFrame& kept = h.fx.rings.preserveRing[static_cast<std::size_t>(x % ring)];
        ASSERT_EQ(kept.left, signal(x)) << "frame " << x;
    }
}

}  // namespace

// A ring resized down and up again reads 0.0f wherever the shorter length cut
// it off, in the page it kept as in the pages it gave back, and keeps the rest.
TEST(ZeroedRingResize, FramesCutOffReadZeroWhenGrownAgain) {
    // A frame is two floats, so 512 of them fill a 4096-byte page: the cuts at 511, 512 and 513
    // fall just before, on and just after such a boundary. 69999 and 70001 end in the same page,
    // so that cut gives no page back.
    const struct {
        std::size_t full, cut;
    } cases[] = {{1000, 1}, {1000, 511}, {1000, 512}, {5000, 513}, {70001, 3}, {70001, 69999}};
    for (const auto& c : cases) {
        ZeroedRing ring;
        ASSERT_TRUE(ring.resize(c.full));
        for (std::size_t f = 0; f < c.full; ++f) EXPECT_EQ(ring[f], StereoFrame{}) << f;
        // Left starts at 1 and right is -1, so a stale frame cannot pass for a zeroed one.
        for (std::size_t f = 0; f < c.full; ++f) ring[f] = {static_cast<float>(f) + 1.0f, -1.0f};
        ASSERT_TRUE(ring.resize(c.cut));
        ASSERT_TRUE(ring.resize(c.full));
        // Counted and checked once, so a broken resize gives one message and not one for each
        // frame.
        std::size_t wrong = 0;
        for (std::size_t f = 0; f < c.full; ++f) {
            const StereoFrame expected = f < c.cut ? StereoFrame{static_cast<float>(f) + 1.0f, -1.0f} : StereoFrame{};
            wrong += ring[f] == expected ? 0 : 1;
        }
        EXPECT_EQ(wrong, 0u) << c.full << " cut to " << c.cut;
    }
}

// The block's first frame on the live path is the one that comparing every
// frame's own number with the depth would find, also where doubles no longer
// hold every frame number and for depths that are never or always reached.
TEST(LivePathStart, FirstLiveFrameMatchesTheComparisonOfEveryFrame) {
    const double big = 9007199254740992.0;  // 2^53: from here on frame numbers round
    const struct {
        double startAfter;
        std::int64_t written;
        std::int32_t frames;
    } cases[] = {
        {-1.0, 0, 128}, {0.0, 0, 128}, {2.0, 0, 128}, {2.5, 0, 128}, {127.0, 0, 128}, {128.0, 0, 128},
        {129.0, 0, 128}, {1000.75, 900, 128}, {1000.0, 900, 1}, {1000.0, 999, 1}, {1000.0, 1000, 1},
        {5e6, 4999990, 4096}, {std::nan(""), 0, 64}, {std::numeric_limits<double>::infinity(), 0, 64},
        {-std::numeric_limits<double>::infinity(), 0, 64}, {big + 2.0, 9007199254740900, 512},
        {big + 4.0, 9007199254740990, 16}, {big, 9007199254740990, 16}, {3.0, 0, 0},
    };
    for (const auto& c : cases) {
        // The scan runs backwards, so the lowest matching index remains, or `frames` when none
        // matches, as with NaN. A depth of 2.5 with nothing written gives 2, since 3 is the first
        // number above it, and a depth of 128 over 128 frames gives 128.
        std::int32_t expected = c.frames;
        for (std::int32_t i = c.frames - 1; i >= 0; --i)
            if (c.startAfter < static_cast<double>(c.written + i + 1)) expected = i;
        // With a depth of 2^53 and 9007199254740990 frames written, index 2 has frame number 2^53
        // + 1, which rounds to 2^53 and is not greater. The answer is 3, where whole-number
        // arithmetic would say 2.
        EXPECT_EQ(firstLiveFrame(c.startAfter, c.written, c.frames), expected)
            << c.startAfter << " after " << c.written << " over " << c.frames;
    }
}
