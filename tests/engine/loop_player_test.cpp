// The loop player on its own, over rings whose every frame holds its offset
// into the take: where new grains start and what fills in after a resize.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/loop_player.h"

using namespace morrowvane;

namespace {

// A take of `takeFrames` at the start of a ring twice as long; frame j of the
// take reads left = j, right = -j. A smoothing of 1 puts the loop at full
// gain from its first frame, and silence as the live frame makes the output
// the loop's own.
struct LoopFixture {
    static constexpr std::int32_t takeFrames = 2000;
    std::vector<StereoFrame> history, preserve;
    float window[kGrainWindowSize];
    RetainedTake take{0, takeFrames};
    LoopPlayer player;
    GrainVoiceTable voices;
    GrainSettings grains;
    std::int64_t frame = takeFrames + 10;
    std::int32_t length = takeFrames;  // of the loop, as last started or resized

    LoopFixture(std::int32_t grainHalf, double pitchRatio)
        : history(2 * takeFrames), preserve(history.size()) {
        for (std::int32_t j = 0; j < takeFrames; ++j) history[static_cast<std::size_t>(j)] = {1.0f * j, -1.0f * j};
        fillGrainWindow(window);
        grains = GrainSettings{grainHalf, 2 * grainHalf, pitchRatio, 0.0};
        player.prepare(1000.0);
        player.start(rings(), take, takeFrames, voices);
    }
    RingView rings() { return {history.data(), preserve.data(), static_cast<std::int32_t>(history.size())}; }
    void resize(std::int32_t frames) {
        length = frames;
        player.resize(frames, voices);
    }
    void restart(std::int32_t frames) {
        length = frames;
        player.start(rings(), take, frames, voices);
    }
    // One frame as the frame loop plays it, the take's preserved boundary
    // followed from the frame count.
    StereoFrame step(double headSpeed, float smoothing = 1.0f) {
        frame += 1;
        player.take.follow(frame);
        return player.play(voices, window, grains, headSpeed / length, 0.0, true, smoothing, {});
    }
};

struct CentringCase {
    double headSpeed;  // take frames the play head passes per output frame
    double pitchRatio;
};

class LoopStart : public ::testing::TestWithParam<CentringCase> {};

// Each grain starts where its window peak meets the play head, so over a ramp
// the loop follows the head however the grains outrun or lag it. Without the
// centring the output runs grainHalf x (pitch - speed) frames off the head.
TEST_P(LoopStart, GrainsAreCentredOnThePlayHead) {
    const CentringCase c = GetParam();
    constexpr std::int32_t half = 60;
    LoopFixture f(half, c.pitchRatio);
    double sum = 0.0, worst = 0.0;
    int counted = 0;
    for (int n = 0; n < 1200; ++n) {
        const double head = f.player.playHead();
        const StereoFrame out = f.step(c.headSpeed);
        // Clear of the take's ends, where the ramp jumps.
        if (n < 4 * half || head > LoopFixture::takeFrames - 4 * half) continue;
        const double error = out.left - head;
        sum += error;
        worst = std::max(worst, std::fabs(error));
        ++counted;
    }
    ASSERT_GT(counted, 400);
    EXPECT_NEAR(sum / counted, 0.0, 1.0) << "mean distance from the play head, in frames";
    EXPECT_LT(worst, 0.2 * half * std::fabs(c.pitchRatio - c.headSpeed) + 1.0);
}

INSTANTIATE_TEST_SUITE_P(SpeedsAndPitches, LoopStart,
                         ::testing::Values(CentringCase{0.5, 1.0},    // stretched twice
                                           CentringCase{1.0, 1.5},    // pitched up at the take's pace
                                           CentringCase{1.5, 0.75}),  // squeezed and pitched down
                         [](const ::testing::TestParamInfo<CentringCase>& info) {
                             return "Case" + std::to_string(info.index);
                         });

// Right after a resize the new table has no weight yet: the loop's last frame
// before the resize fills in for it, not the live frame, until the first
// grains come in.
TEST(LoopResize, TheLastLoopFrameFillsInUntilTheNewGrainsWeighIn) {
    LoopFixture f(40, 1.0);
    StereoFrame before{};
    for (int n = 0; n < 700; ++n) before = f.step(1.0);
    ASSERT_GT(before.left, 500.0f) << "the loop is playing its ramp";

    f.resize(1000);
    const StereoFrame first = f.step(1.0);
    EXPECT_EQ(first.left, before.left);
    EXPECT_EQ(first.right, before.right);
}

// A new start (a capture, a loaded cue, a regrab) plays the take from its first
// frame with none of the old grains, fading in from silence over the live
// frame, even when the last loop was still heard.
TEST(LoopStart, ANewStartPlaysFromTheTopWithFreshGrainsFadingIn) {
    LoopFixture f(40, 1.0);
    for (int n = 0; n < 700; ++n) f.step(1.0);
    f.resize(1500);
    for (int n = 0; n < 10; ++n) f.step(1.0);
    ASSERT_EQ(f.player.gain(), 1.0f);

    f.restart(1000);
    EXPECT_EQ(f.player.playHead(), 0.0);
    const StereoFrame first = f.step(1.0, 0.25f);
    EXPECT_EQ(f.player.gain(), 0.25f) << "one smoothing step up from silence";
    EXPECT_EQ(first.left, 0.0f) << "no grain weighs in yet, so the live frame is heard";
    EXPECT_EQ(first.right, 0.0f);
}

}  // namespace
