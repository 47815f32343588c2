// What the effect sounds like: bypass, the crossfade home, pitch, the loop
// stretched over "Time", the gate, the release fade and the LFO.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/engine_harness.h"
#include "engine/signal_measure.h"
#include "engine/timing.h"

using namespace engine_test;
using namespace morrowvane;

namespace {

TEST(OutputStage, BypassSettingsGiveTheInputFromTheFirstFrame) {
    EngineHarness h(8000.0, 128);
    h.record = true;
    h.run(8000, noiseAt);
    ASSERT_EQ(h.recordedLeft.size(), 8000u);
    for (std::size_t n = 0; n < h.recordedLeft.size(); ++n) {
        ASSERT_EQ(h.recordedLeft[n], h.recordedInput[n]) << n;
        ASSERT_EQ(h.recordedRight[n], h.recordedInput[n]) << n;
    }
    EXPECT_EQ(h.fx.state.mix.wetMix, 0.0f);
}

TEST(OutputStage, CrossfadeReturnsToTheExactInputAfterProcessingStops) {
    EngineHarness h(8000.0, 100);
    h.fx.setPlainValue(kPitch, 5.0f);
    h.run(4000, noiseAt);
    EXPECT_EQ(h.fx.state.mix.wetMix, 1.0f) << "snapped to the target";
    h.fx.setPlainValue(kPitch, 0.0f);
    h.record = true;
    h.run(2000, noiseAt);
    // The 8 ms smoother comes within 0.00001 of 0 after 8 ln(1e5) = 92 ms.
    std::size_t exactFrom = h.recordedLeft.size();
    while (exactFrom > 0 && h.recordedLeft[exactFrom - 1] == h.recordedInput[exactFrom - 1]) --exactFrom;
    EXPECT_NEAR(static_cast<double>(exactFrom), 0.092 * 8000.0, 8.0);
    EXPECT_EQ(h.fx.state.mix.wetMix, 0.0f);
}

struct PitchCase {
    float semitones;
    double ratio;
};

class OutputPitch : public ::testing::TestWithParam<PitchCase> {};

TEST_P(OutputPitch, ShiftsTheToneByTheRatio) {
    const PitchCase c = GetParam();
    constexpr int period = 200;  // 220.5 Hz at 44.1 kHz
    EngineHarness h(44100.0, 512);
    h.fx.setPlainValue(kPitch, c.semitones);
    h.fx.setPlainValue(kGrain, 60.0f);
    h.record = true;
    h.run(44100, [](std::int64_t f) { return sawtooth(f, period); });
    const double expected = period / c.ratio;
    const double measured = strongestPeriod(h.recordedLeft, 20000, 12000, static_cast<std::size_t>(expected * 0.8),
                                            static_cast<std::size_t>(expected * 1.25));
    // A ratio off by 1.5 % must fail.
    EXPECT_NEAR(measured / expected, 1.0, 0.005) << "measured period " << measured;
}

INSTANTIATE_TEST_SUITE_P(Ratios, OutputPitch,
                         ::testing::Values(PitchCase{12.0f, 2.0}, PitchCase{-12.0f, 0.5},
                                           PitchCase{7.0f, std::exp2(7.0 / 12.0)}, PitchCase{-5.0f, std::exp2(-5.0 / 12.0)}));

struct StretchCase {
    int timeLabel;
    double loopSeconds;  // at 120 bpm
};

class LoopStretch : public ::testing::TestWithParam<StretchCase> {};

// A one-bar loop whose first beat is loud: it repeats once per "Time" length at
// the pitch it was played at.
TEST_P(LoopStretch, SpansTheTimeDivisionAtTheSamePitch) {
    const StretchCase c = GetParam();
    constexpr double rate = 8000.0;
    constexpr int period = 40;  // 200 Hz
    EngineHarness h(rate, 250);
    h.fx.setPlainValue(kGrain, 50.0f);
    h.setChoice(kGrabDivision, "1 bar");  // 1 bar = 16000 frames at 120 bpm
    auto input = [](std::int64_t f) -> float {
        if (f >= 20000) return 0.0f;
        const float level = f % 16000 < 4000 ? 1.0f : 0.25f;
        return level * sawtooth(f, period);
    };
    h.run(20000, input);
    h.setChoice(kTime, c.timeLabel);
    h.record = true;
    h.run(static_cast<std::int64_t>(3.2 * c.loopSeconds * rate), input);
    ASSERT_EQ(h.fx.state.loop.loopFrames, 16000);

    const std::vector<float> envelope = envelopeOf(h.recordedLeft, 0, h.recordedLeft.size(), 500);
    const double loopChunks = c.loopSeconds * rate / 500.0;
    const double measured = strongestPeriod(envelope, 0, static_cast<std::size_t>(loopChunks * 1.1),
                                            static_cast<std::size_t>(loopChunks * 0.6),
                                            static_cast<std::size_t>(loopChunks * 1.4));
    EXPECT_NEAR(measured, loopChunks, 0.5) << "loop period in 500-frame chunks";

    const double pitchPeriod = strongestPeriod(h.recordedLeft, 4000, 3000, 30, 52);
    EXPECT_NEAR(pitchPeriod / period, 1.0, 0.005) << "stretching keeps the pitch";
}

INSTANTIATE_TEST_SUITE_P(Divisions, LoopStretch,
                         ::testing::Values(StretchCase{5, 2.0},   // "1 bar": as played
                                           StretchCase{6, 4.0})); // "2 bars": half as fast

// Once the history has overwritten a retained take, the loop reads its frames
// from the preserve ring: what the history holds by then must not be heard.
// Two engines capture the same take and then hear different input; their loops
// must stay the same while the take's frames leave the history one by one.
TEST(LoopOutput, ATakeOlderThanTheRingPlaysOnFromThePreserveRing) {
    constexpr double rate = 1000.0;  // a ring of 128002 frames
    auto take = [](std::int64_t f) { return f >= 1000 && f < 4000 ? 0.5f + 0.4f * noiseAt(f) : 0.0f; };
    EngineHarness quiet(rate, 500), loud(rate, 500);
    for (EngineHarness* h : {&quiet, &loud}) {
        h->setChoice(kTime, "1 bar");  // "1 bar": the whole take, stretched over 2000 frames
        h->run(6000, take);
        ASSERT_EQ(h->fx.state.capture.take.retainedStart, 1000);
    }
    // Up to the frames just before the take's first leaves the history.
    quiet.run(quiet.fx.ringFrames() - 6000 + 1000, silence());
    loud.run(loud.fx.ringFrames() - 6000 + 1000, noiseAt);
    quiet.record = loud.record = true;
    quiet.run(5000, silence());
    loud.run(5000, noiseAt);
    double level = 0.0;  // over the last 2000 frames, with the whole take overwritten
    for (std::size_t n = 0; n < quiet.recordedLeft.size(); ++n) {
        ASSERT_NEAR(loud.recordedLeft[n], quiet.recordedLeft[n], 1e-5) << "frame " << quiet.rendered - 5000 + n;
        if (n >= 3000) level += std::fabs(quiet.recordedLeft[n]);
    }
    EXPECT_GT(level / 2000.0, 0.3) << "the loop plays the take";
}

// The gate follows the host's bar position: a jump in the position (a cycle,
// a locate) moves the gate with it at the next block.
class OutputGate : public ::testing::TestWithParam<double> {};

TEST_P(OutputGate, OpensAndClosesOnTheSixteenthGrid) {
    const double jump = GetParam();  // quarter notes the host moves on after 8820 frames
    constexpr double rate = 44100.0;
    constexpr std::size_t settled = 8820;  // wetMix has settled at 1; 20 blocks
    EngineHarness h(rate, 441);
    h.host.isPlaying = true;
    h.host.ppqPositionValid = true;
    h.host.tempoValid = true;
    h.host.tempo = 120.0;
    h.setChoice(kGate, "1/16");  // "1/16": 5512.5 frames a cycle
    h.record = true;
    h.run(settled, [](std::int64_t) { return 0.5f; });
    h.host.ppqPosition += jump;
    h.run(44100 - settled, [](std::int64_t) { return 0.5f; });
    const double beatsPerFrame = 120.0 / (rate * 60.0);
    const double ramp = rate * 0.003 * (beatsPerFrame / 0.25);
    EXPECT_NEAR(ramp, 0.024, 1e-9);
    int open = 0, shut = 0;
    for (std::size_t n = settled; n < h.recordedLeft.size(); ++n) {
        const double phase = gatePhaseAt(static_cast<double>(n) * beatsPerFrame + jump, 0.25);
        const double gate = std::clamp(std::min(phase, 0.55 - phase) / ramp, 0.0, 1.0);
        ASSERT_NEAR(h.recordedLeft[n], 0.5 * gate, 2e-3) << "frame " << n << " phase " << phase;
        if (phase >= 0.56) {  // clear of the edge, where the two phase sums may differ by an ulp
            // At 44.1 kHz the float smoother stalls 1.05e-5 short of 1, so a
            // trace of the dry input (-100 dB) remains while the gate is shut.
            ASSERT_LT(std::fabs(h.recordedLeft[n]), 1e-5f) << n << " phase " << phase;
            ++shut;
        }
        if (phase > 0.03 && phase < 0.52) ++open;
    }
    EXPECT_GT(open, 10000);
    EXPECT_GT(shut, 10000);
}

INSTANTIATE_TEST_SUITE_P(HostPositions, OutputGate, ::testing::Values(0.0, 0.125),
                         [](const ::testing::TestParamInfo<double>& info) {
                             return info.param == 0.0 ? std::string("Continuous") : std::string("JumpByAThirtySecond");
                         });

// Turned off, the live path forgets its grains: turned on again it starts
// afresh from the input instead of resuming grains over stale history.
TEST(OutputStage, LivePathTurnedOnAgainStartsWithoutOldGrains) {
    EngineHarness h(8000.0, 64);
    h.fx.setPlainValue(kPitch, 5.0f);
    h.run(64 * 60, noiseAt);
    h.fx.setPlainValue(kPitch, 0.0f);
    h.run(64, noiseAt);
    h.fx.setPlainValue(kPitch, 5.0f);
    h.run(64, noiseAt);
    const float input = noiseAt(64 * 61);
    EXPECT_NEAR(h.outputLeft[0], input, 1e-6f) << "the first grain has no weight yet: the input fills in";
}

TEST(OutputStage, ReleaseAtFullGainEndsOnThe530thFrame) {
    EngineHarness h(44100.0, 441);
    h.enableLog();
    auto tone = [](std::int64_t f) { return sawtooth(f, 200); };
    h.run(44100, tone);
    h.setChoice(kTime, "1 bar");
    h.run(44100, tone);
    ASSERT_GT(h.fx.state.loop.loopGain, 0.9999f) << "as close to full gain as the smoother gets";
    h.setChoice(kTime, kTimeRelease);
    const std::int64_t releaseAt = h.fx.state.history.frame;
    h.run(1000, tone);
    const DebugEvent* released = h.last("released");
    ASSERT_NE(released, nullptr);
    EXPECT_EQ(released->frame - releaseAt, 530);
    EXPECT_EQ(h.fx.state.loop.loopFrames, 0);
}

TEST(OutputStage, LfoSwingsTheReadOffsetOverTheBar) {
    EXPECT_EQ(lfoOffsetAt(5760.0, 0.0), -5760.0);
    EXPECT_EQ(lfoOffsetAt(5760.0, 1.0), 0.0);
    EXPECT_EQ(lfoOffsetAt(5760.0, 2.0), 5760.0);
    EXPECT_EQ(lfoOffsetAt(5760.0, 3.0), 0.0);
    EXPECT_EQ(lfoOffsetAt(5760.0, 3.5), -2880.0);

    // LFO 100 % at 48 kHz: 5760 frames of depth, so the live grains wait until
    // the history is deeper than depth + delay + 2 = 2 x 5760 + 240 + 4 frames.
    EngineHarness h(48000.0, 1);
    h.fx.setPlainValue(kLfo, 100.0f);
    h.run(11764, noiseAt);
    EXPECT_EQ(h.fx.liveGrains.activeCount, 0);
    h.run(1, noiseAt);
    ASSERT_EQ(h.fx.liveGrains.activeCount, 1);
    const double beat = 11764.0 * 120.0 / (48000.0 * 60.0);
    const double start = lfoOffsetAt(5760.0, beat) + (11764.0 - (240.0 + 5760.0 + 2.0));
    EXPECT_NEAR(h.fx.liveGrains.voices[0].position, start + 1.0, 1e-6) << "started there, advanced once";
}

TEST(OutputStage, OneOutputChannelWritesTheLeftFormulaOnly) {
    EngineHarness h(8000.0, 64);
    h.fx.setPlainValue(kPitch, 3.0f);
    h.host.numOutputs = 1;
    h.run(64 * 63, noiseAt);
    // The harness pre-fills the outputs with the input; right must keep it.
    const std::int64_t blockStart = 64 * 62;
    for (int i = 0; i < 64; ++i) EXPECT_EQ(h.outputRight[static_cast<std::size_t>(i)], noiseAt(blockStart + i));
    EXPECT_NE(h.outputLeft[10], noiseAt(blockStart + 10));
}

}  // namespace
