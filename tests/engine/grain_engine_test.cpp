// The grain engine on small hand-made signals: window table, spawning, start
// wrapping, interpolation across the wrap, the take's two rings and the ring
// chosen once while one holds it all, the voice limit, removal during the walk
// and the mix with the fallback frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/grain_render.h"

using namespace morrowvane;

namespace {

// The take's renderer as a frame: the ring chosen once per frame where one
// holds every read (the engine's form), against which the choice per read is
// compared below.
template <typename Start>
StereoFrame renderTake(GrainVoiceTable& table, const grains::TakeFrames& take, std::int32_t wrap,
                       const float* window, std::int32_t grainLength, double increment, const Start& startPosition,
                       float fallbackLeft, float fallbackRight) {
    return frameOf(grains::renderTakeLanes(table, take, wrap, window, grainLength, increment, startPosition,
                                           fallbackLeft, fallbackRight));
}

// Grain reading position p of this ring gives left = p, right = -p.
std::vector<StereoFrame> indexRing(std::int32_t frames, float base = 0.0f) {
    std::vector<StereoFrame> ring(static_cast<std::size_t>(frames));
    for (std::int32_t i = 0; i < frames; ++i) ring[i] = {base + i, -(base + i)};
    return ring;
}

GrainVoice voice(double position, double increment, std::int32_t age, std::int32_t length) {
    return GrainVoice{position, increment, age, length, 512.0f / static_cast<float>(length)};
}

GrainVoiceTable tableOf(std::vector<GrainVoice> voices, std::int32_t spawnCountdown) {
    GrainVoiceTable table;
    for (std::size_t i = 0; i < voices.size(); ++i) table.voices[i] = voices[i];
    table.activeCount = static_cast<std::int32_t>(voices.size());
    table.spawnCountdown = spawnCountdown;
    return table;
}

// Rings, window and counters as the engine would hand them over.
struct Signal {
    std::vector<StereoFrame> history;
    std::vector<StereoFrame> preserve;
    float window[kGrainWindowSize];
    std::int64_t frame = 0;
    std::int64_t retainedStart = 0;
    std::int32_t loopFrames = 0;

    explicit Signal(std::int32_t ringFrames)
        : history(indexRing(ringFrames)), preserve(indexRing(ringFrames, 1000.0f)) {
        fillGrainWindow(window);
    }

    void flatWindow(float value) {
        for (float& w : window) w = value;
    }

    // One call of the grain step: live grains wrap at the ring, take grains
    // at loopFrames, reading the take as it lies with `frame` frames written.
    StereoFrame render(GrainVoiceTable& table, bool fromTake, std::int32_t grainLength, double increment,
                       double start, float fallbackLeft, float fallbackRight) const {
        const auto startAt = [start] { return start; };
        const auto ringFrames = static_cast<std::int32_t>(history.size());
        if (fromTake) {
            grains::TakeFrames take(history.data(), preserve.data(), ringFrames, retainedStart);
            take.follow(frame);
            return renderTake(table, take, loopFrames, window, grainLength, increment, startAt,
                                      fallbackLeft, fallbackRight);
        }
        return grains::render(table, grains::LiveFrames{history.data()}, ringFrames, window, grainLength, increment,
                              startAt, fallbackLeft, fallbackRight);
    }
};

std::uint32_t bits(float value) {
    std::uint32_t b;
    std::memcpy(&b, &value, sizeof b);
    return b;
}

TEST(GrainWindow, HasSilentEndsHalfQuartersAndUnitPeak) {
    float window[kGrainWindowSize];
    fillGrainWindow(window);
    EXPECT_EQ(window[0], 0.0f);
    EXPECT_EQ(window[512], 0.0f);
    EXPECT_EQ(window[128], 0.5f);
    EXPECT_EQ(window[384], 0.5f);
    EXPECT_EQ(window[256], 1.0f);
    // Grains overlapping by half must add up to full weight, or the level pulses.
    for (int k = 0; k <= 256; ++k) EXPECT_NEAR(window[k] + window[k + 256], 1.0f, 1e-6f) << k;
}

// An empty table starts a grain at once. With length 2 its first frame has
// window 0, so only the fallback is heard; in the next call it has window 1
// and the grain started there has window 0.
TEST(GrainSpawn, FirstVoiceIsSilentThenAtFullWeight) {
    Signal signal(1000);
    GrainVoiceTable table;

    const StereoFrame first = signal.render(table, false, 2, 1.5, 10.25, 0.3f, -0.7f);
    EXPECT_EQ(bits(first.left), bits(0.3f));
    EXPECT_EQ(bits(first.right), bits(-0.7f));
    ASSERT_EQ(table.activeCount, 1);
    EXPECT_EQ(table.spawnCountdown, 0);
    EXPECT_EQ(table.voices[0].windowStep, 256.0f);
    EXPECT_EQ(table.voices[0].position, 11.75);

    const StereoFrame second = signal.render(table, false, 2, 1.5, 500.0, 0.3f, -0.7f);
    EXPECT_EQ(second.left, 11.75f);
    EXPECT_EQ(second.right, -11.75f);
    ASSERT_EQ(table.activeCount, 1);
    EXPECT_EQ(table.voices[0].position, 501.5);
}

struct SpawnCase {
    std::int32_t grainLength;
    std::int32_t interval;  // calls between grain starts
    float windowStep;
};

void PrintTo(const SpawnCase& c, std::ostream* os) { *os << "grainLength " << c.grainLength; }

class GrainSpawnGrid : public ::testing::TestWithParam<SpawnCase> {};

TEST_P(GrainSpawnGrid, StartsAGrainEveryHalfLength) {
    const SpawnCase& c = GetParam();
    Signal signal(4096);
    GrainVoiceTable table;
    for (std::int32_t call = 0; call < 6 * c.interval + 3; ++call) {
        signal.render(table, false, c.grainLength, 1.0, 100.0, 0.0f, 0.0f);
        // A grain started in this call has rendered exactly one frame.
        bool started = false;
        for (std::int32_t i = 0; i < table.activeCount; ++i) {
            if (table.voices[i].age != 1) continue;
            started = true;
            EXPECT_EQ(table.voices[i].length, c.grainLength);
            EXPECT_EQ(table.voices[i].windowStep, c.windowStep);
        }
        EXPECT_EQ(started, call % c.interval == 0) << "call " << call;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GrainSpawnGrid,
                         ::testing::Values(SpawnCase{2, 1, 256.0f}, SpawnCase{3, 1, 512.0f / 3.0f},
                                           SpawnCase{8, 4, 64.0f}, SpawnCase{9, 4, 512.0f / 9.0f},
                                           SpawnCase{442, 221, 512.0f / 442.0f}));

struct StartCase {
    const char* what;
    bool fromTake;
    double start;
    double expected;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.what; }

class GrainStartPosition : public ::testing::TestWithParam<StartCase> {};

// Live grains wrap at the ring (1000 frames); take grains at the loop (1000
// frames of a 4096-frame ring).
TEST_P(GrainStartPosition, WrapsIntoTheSignal) {
    const StartCase& c = GetParam();
    Signal signal(c.fromTake ? 4096 : 1000);
    signal.loopFrames = 1000;
    signal.frame = 1000;
    GrainVoiceTable table;
    signal.render(table, c.fromTake, 100, 0.5, c.start, 0.0f, 0.0f);
    ASSERT_EQ(table.activeCount, 1);
    EXPECT_EQ(table.voices[0].position - 0.5, c.expected);
}

constexpr double kInfinity = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Cases, GrainStartPosition,
    ::testing::Values(
        StartCase{"live negative wraps to the top", false, -1.5, 998.5},
        StartCase{"live wrap length is 0", false, 1000.0, 0.0},
        StartCase{"live two wraps up", false, 2000.75, 0.75},
        StartCase{"live minus wrap length is 0", false, -1000.0, 0.0},
        StartCase{"live a hair below 0 rounds onto the wrap length", false, -1e-14, 0.0},
        StartCase{"live NaN", false, std::numeric_limits<double>::quiet_NaN(), 0.0},
        StartCase{"live infinity", false, kInfinity, 0.0},
        StartCase{"live minus infinity", false, -kInfinity, 0.0},
        StartCase{"take negative wraps to the top of the loop", true, -1.5, 998.5},
        StartCase{"take loop length is 0", true, 1000.0, 0.0},
        StartCase{"take wraps at the loop, not the ring", true, 3500.25, 500.25}));

struct WrapCase {
    const char* what;
    bool fromTake;
    std::int32_t ringFrames;
    std::int64_t retainedStart;
    std::int32_t lastSlot;   // slot of the wrap's last frame
    std::int32_t firstSlot;  // slot of the frame after it
};

void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.what; }

class GrainWrapInterpolation : public ::testing::TestWithParam<WrapCase> {};

// A grain a quarter frame before the wrap length reads 1/4 of the last frame
// (8) and 3/4 of the first (4), then wraps to increment - 0.25.
TEST_P(GrainWrapInterpolation, BlendsLastAndFirstFrame) {
    const WrapCase& c = GetParam();
    constexpr std::int32_t kWrap = 16;
    Signal signal(c.ringFrames);
    signal.loopFrames = kWrap;
    signal.retainedStart = c.retainedStart;
    signal.frame = c.retainedStart + kWrap;
    signal.history[c.lastSlot] = {8.0f, -8.0f};
    signal.history[c.firstSlot] = {4.0f, -4.0f};
    // Age 1 of 4 sits at window 0.5 exactly, which the mix normalises away.
    GrainVoiceTable table = tableOf({voice(kWrap - 0.25, 1.5, 1, 4)}, 5);

    const StereoFrame out = signal.render(table, c.fromTake, 4, 1.0, 0.0, 0.0f, 0.0f);
    EXPECT_EQ(out.left, 5.0f);
    EXPECT_EQ(out.right, -5.0f);
    ASSERT_EQ(table.activeCount, 1);
    EXPECT_EQ(table.voices[0].position, 1.25);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GrainWrapInterpolation,
    ::testing::Values(WrapCase{"live reads slot 0", false, 16, 0, 15, 0},
                      WrapCase{"take reads the first frame", true, 64, 40, 55, 40},
                      WrapCase{"take whose loop crosses the ring end", true, 64, 120, 7, 56}));

struct RingCase {
    const char* what;
    std::int64_t frame;
    double position;
    float expected;
};

void PrintTo(const RingCase& c, std::ostream* os) { *os << c.what; }

class GrainTakeRings : public ::testing::TestWithParam<RingCase> {};

// Take of 8 frames from frame 20 in a 16-frame ring: offset j lies in slot
// 4 + j; the history holds 100 + slot there, the preserve ring 1000 + slot.
TEST_P(GrainTakeRings, ReadsEachFrameByItsOwnAge) {
    const RingCase& c = GetParam();
    Signal signal(16);
    for (std::int32_t i = 0; i < 16; ++i) signal.history[i] = {100.0f + i, -(100.0f + i)};
    signal.retainedStart = 20;
    signal.loopFrames = 8;
    signal.frame = c.frame;
    GrainVoiceTable table = tableOf({voice(c.position, 1.0, 1, 4)}, 5);

    const StereoFrame out = signal.render(table, true, 4, 1.0, 0.0, 0.0f, 0.0f);
    EXPECT_EQ(out.left, c.expected);
    EXPECT_EQ(out.right, -c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GrainTakeRings,
    ::testing::Values(
        RingCase{"both young", 30, 2.5, 106.5},
        RingCase{"first exactly a ring old stays in the history", 38, 2.5, 106.5},
        RingCase{"first one frame older comes from the preserve ring", 39, 2.5, 556.5},
        RingCase{"both from the preserve ring", 40, 2.5, 1006.5},
        RingCase{"across the loop end: last from history, first preserved", 37, 7.5, 557.5}));

struct WholeRingCase {
    const char* what;
    std::int64_t retainedStart;  // in a 16-frame ring; the take is 8 frames
    std::int64_t firstFrame;     // frames written before the first call
};

void PrintTo(const WholeRingCase& c, std::ostream* os) { *os << c.what; }

class GrainTakeOneRing : public ::testing::TestWithParam<WholeRingCase> {};

// Choosing the ring once per frame where one ring holds the whole take renders
// the bits of choosing it for every read, frame by frame while the overwrite
// boundary moves through the take and past it: six voices read every offset,
// the pair across the loop's end included.
TEST_P(GrainTakeOneRing, RendersAsTheChoicePerRead) {
    const WholeRingCase& c = GetParam();
    Signal signal(16);
    signal.loopFrames = 8;
    const GrainVoiceTable start = tableOf({voice(0.25, 1.0, 1, 40), voice(1.5, 1.0, 3, 40), voice(3.75, 1.0, 5, 40),
                                           voice(5.5, 1.0, 7, 40), voice(7.25, 1.0, 9, 40), voice(6.5, 1.0, 2, 40)},
                                          30);
    GrainVoiceTable once = start;
    GrainVoiceTable perRead = start;
    grains::TakeFrames take(signal.history.data(), signal.preserve.data(), 16, c.retainedStart);
    const auto startAt = [] { return 0.0; };
    for (std::int64_t frame = c.firstFrame; frame < c.firstFrame + 14; ++frame) {
        take.follow(frame);
        const StereoFrame a = renderTake(once, take, 8, signal.window, 40, 1.0, startAt, 0.5f, -0.5f);
        const StereoFrame b = grains::render(perRead, take, 8, signal.window, 40, 1.0, startAt, 0.5f, -0.5f);
        ASSERT_EQ(bits(a.left), bits(b.left)) << "frame " << frame;
        ASSERT_EQ(bits(a.right), bits(b.right)) << "frame " << frame;
        ASSERT_EQ(std::memcmp(&once, &perRead, sizeof once), 0) << "frame " << frame;
    }
}

// The boundary crosses the take's offsets 0..8 over frames start + 16 to
// start + 24; each case runs from before it to after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, GrainTakeOneRing,
    ::testing::Values(WholeRingCase{"take inside the ring", 20, 33},
                      WholeRingCase{"take across the ring end", 28, 41},
                      WholeRingCase{"take ending at the ring end", 24, 37},
                      WholeRingCase{"boundary from the take's middle on", 20, 40}));

// A due grain finds no free slot; the countdown restarts as if it had started.
TEST(GrainSpawn, FullTableSkipsTheGrainAndRestartsTheCountdown) {
    Signal signal(4096);
    for (std::int32_t running : {31, 32}) {
        std::vector<GrainVoice> voices;
        for (std::int32_t i = 0; i < running; ++i) voices.push_back(voice(50.0 * i, 1.0, 5, 100));
        GrainVoiceTable table = tableOf(voices, 0);
        signal.render(table, false, 10, 1.0, 3000.0, 0.0f, 0.0f);
        EXPECT_EQ(table.activeCount, 32) << running;
        EXPECT_EQ(table.spawnCountdown, 4) << running;
        EXPECT_EQ(table.voices[31].age, running == 31 ? 1 : 6) << running;
    }
}

struct RemovalCase {
    const char* what;
    std::vector<GrainVoice> voices;
    float expected;                   // mean of the rendered frames
    std::vector<double> survivors;    // positions left in the table, in order
};

void PrintTo(const RemovalCase& c, std::ostream* os) { *os << c.what; }

class GrainRemoval : public ::testing::TestWithParam<RemovalCase> {};

// With a flat window every rendered voice weighs 1, so the output is the mean
// of the rendered frames: a voice skipped or rendered twice changes it.
TEST_P(GrainRemoval, RendersEveryVoiceOnce) {
    const RemovalCase& c = GetParam();
    Signal signal(64);
    signal.flatWindow(1.0f);
    GrainVoiceTable table = tableOf(c.voices, 5);

    const StereoFrame out = signal.render(table, false, 4, 1.0, 0.0, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(out.left, c.expected);
    ASSERT_EQ(table.activeCount, static_cast<std::int32_t>(c.survivors.size()));
    for (std::size_t i = 0; i < c.survivors.size(); ++i) {
        EXPECT_EQ(table.voices[i].position, c.survivors[i]) << i;
        EXPECT_EQ(table.voices[i].age, 2) << i;  // advanced once from 1
    }
}

// Running voices are at age 1 of 9; finishing ones at age 8 of 9.
GrainVoice running(double position) { return voice(position, 0.5, 1, 9); }
GrainVoice finishing(double position) { return voice(position, 0.5, 8, 9); }

INSTANTIATE_TEST_SUITE_P(
    Cases, GrainRemoval,
    ::testing::Values(
        RemovalCase{"finishing voice is last", {running(1), running(2), finishing(4)}, 7.0f / 3,
                    {1.5, 2.5}},
        RemovalCase{"finishing voice is first", {finishing(1), running(2), running(4)}, 7.0f / 3,
                    {4.5, 2.5}},
        RemovalCase{"moved voice finishes too", {finishing(1), running(2), finishing(4)}, 7.0f / 3,
                    {2.5}},
        RemovalCase{"two finishing voices in a row", {running(1), finishing(2), finishing(4), running(8)},
                    15.0f / 4, {1.5, 8.5}},
        RemovalCase{"the only voice still sounds its last frame", {finishing(4)}, 4.0f, {}}));

struct WeightCase {
    float weight;
    float grainShare;     // of the grain frame
    float fallbackShare;  // of the fallback frame
};

void PrintTo(const WeightCase& c, std::ostream* os) { *os << "weight " << c.weight; }

class GrainMix : public ::testing::TestWithParam<WeightCase> {};

// Below a quarter of full weight the grains are scaled by 4, not by 1/weight,
// and the fallback fills the rest.
TEST_P(GrainMix, BlendsGrainsWithTheFallback) {
    const WeightCase& c = GetParam();
    Signal signal(64);
    signal.flatWindow(c.weight);
    GrainVoiceTable table = tableOf({voice(3.0, 1.0, 1, 8)}, 5);

    const StereoFrame out = signal.render(table, false, 8, 1.0, 0.0, 10.0f, 20.0f);
    EXPECT_FLOAT_EQ(out.left, c.grainShare * 3.0f + c.fallbackShare * 10.0f);
    EXPECT_FLOAT_EQ(out.right, c.grainShare * -3.0f + c.fallbackShare * 20.0f);
}

INSTANTIATE_TEST_SUITE_P(Cases, GrainMix,
                         ::testing::Values(WeightCase{0.0f, 0.0f, 1.0f}, WeightCase{0.1f, 0.4f, 0.6f},
                                           WeightCase{0.2f, 0.8f, 0.2f}, WeightCase{0.25f, 1.0f, 0.0f},
                                           WeightCase{0.5f, 1.0f, 0.0f}, WeightCase{1.5f, 1.0f, 0.0f}));

class GrainSteadyState : public ::testing::TestWithParam<std::int32_t> {};

// With grains of 2h frames two voices overlap by half in every call after the
// first h, their windows adding up to full weight; only the call in which the
// older one finishes ends with one voice. The window is scaled to a
// fifth so the sum stays below a quarter, where the output shows it: on a
// signal of 1 with fallback 0 the output is 4 x weight.
TEST_P(GrainSteadyState, KeepsTwoVoicesAtFullWeight) {
    const std::int32_t h = GetParam();
    Signal signal(4096);
    for (StereoFrame& f : signal.history) f = {1.0f, 1.0f};
    for (float& w : signal.window) w *= 0.2f;
    GrainVoiceTable table;
    for (std::int32_t call = 0; call < 8 * h; ++call) {
        const StereoFrame out = signal.render(table, false, 2 * h, 1.25, 1000.0, 0.0f, 0.0f);
        if (call < h) continue;
        EXPECT_EQ(table.activeCount, call % h == h - 1 ? 1 : 2) << "call " << call;
        EXPECT_NEAR(out.left / (4.0f * 0.2f), 1.0f, 2e-6f) << "call " << call;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GrainSteadyState, ::testing::Values(2, 3, 5, 221));

}  // namespace
