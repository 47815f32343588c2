// The frame loop decides on 32-bit offsets from the block's first frame as the
// 64-bit frame numbers do, near and beyond 2^31 and 2^32 frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_harness.h"
#include "engine/frame_checks.h"

using namespace engine_test;
using namespace morrowvane;

namespace {

constexpr std::int64_t k2to31 = std::int64_t{1} << 31;
constexpr std::int64_t k2to32 = std::int64_t{1} << 32;
constexpr std::int32_t kMinGap = 7;
constexpr std::int32_t kMaxTake = 11;
constexpr std::int32_t kRing = 1 << 20;
constexpr std::int32_t kFrames = 40;  // the block

// Deadlines relative to the block's first frame: long past, just before,
// inside the block, just after it, and a 2^31 or 2^32 step away either side.
const std::int64_t kDeltas[] = {-k2to32 - 3, -k2to31 - 1, -k2to31 + 1, -kRing - 9, -20, -8, -1, 0, 1, 5, 17,
                                39, 40, k2to31 - 2, k2to31 + 3, k2to32 + 1};

// Every deadline of the state `delta` frames from `base`; the take and the
// loop's read boundary both ways round it.
FrameState stateAround(std::int64_t base, std::int64_t delta, CueState cue) {
    FrameState s;
    s.detector.takeStart = delta == -1 ? -1 : 0;
    s.detector.lastSignal = base + delta;
    s.status.nextStatusFrame = base + delta;
    s.capture.cueState = cue;
    s.capture.cueStart = base + delta;
    s.capture.cueFrames = 9;
    s.capture.take.retainedStart = base + delta - kRing;
    s.capture.take.retainedFrames = delta == 0 ? 0 : 13;
    s.loop.loopFrames = delta == 1 ? 0 : 5;
    s.loop.take = grains::TakeFrames(nullptr, nullptr, kRing, base - delta - kRing);
    return s;
}

// What the 64-bit form decides at offset t, frame number base + t.
bool overwritesAt(const FrameState& s, std::int64_t frame) {
    return HistoryWriter{frame, 0}.overwrites(kRing, s.capture.take);
}
std::int32_t risesAt(const FrameState& s, std::int64_t frame) {
    if (!s.loop.playing()) return 0;
    grains::TakeFrames before = s.loop.take, after = s.loop.take;
    before.follow(frame);
    after.follow(frame + 1);
    return after.preservedBelow - before.preservedBelow;
}
bool dueAt(const FrameState& s, std::int64_t frame) {
    return s.capture.cueDue(frame, kMaxTake) || s.status.due(frame);
}

class FrameChecksFrom : public ::testing::TestWithParam<std::int64_t> {};

TEST_P(FrameChecksFrom, DecideAsTheFrameNumbersDo) {
    const std::int64_t base = GetParam();
    for (const std::int64_t delta : kDeltas) {
        for (const CueState cue : {CueState::Idle, CueState::Waiting, CueState::Recording, CueState::Ready}) {
            // At the block's start, and after an event part-way, before or after
            // the start of that frame has run.
            for (const auto& [at, checkFrom] : {std::pair{0, 1}, std::pair{3, 4}, std::pair{3, 3}}) {
                const FrameState s = stateAround(base, delta, cue);
                const FrameChecks k = FrameChecks::of(s, base, at, checkFrom, kFrames, kMinGap, kMaxTake, kRing);
                SCOPED_TRACE(testing::Message() << "base " << base << " delta " << delta << " cue "
                                                << static_cast<int>(cue) << " at " << at);
                ASSERT_GE(k.nextCheck, checkFrom);
                ASSERT_LE(k.nextCheck, kFrames);
                for (std::int32_t t = at; t < kFrames; ++t)
                    EXPECT_EQ(static_cast<std::uint32_t>(t) >= k.quietFrom, s.detector.gapOpen(base + t, kMinGap))
                        << "offset " << t;
                // Until the next check every decision stands, and nothing comes due.
                for (std::int32_t t = at; t < k.nextCheck; ++t) {
                    EXPECT_EQ(k.preserving, overwritesAt(s, base + t)) << "offset " << t;
                    EXPECT_EQ(k.rising, risesAt(s, base + t)) << "offset " << t;
                    if (t >= checkFrom) EXPECT_FALSE(dueAt(s, base + t)) << "offset " << t;
                }
                // And the check comes no sooner than something changes.
                if (k.nextCheck < kFrames) {
                    const std::int64_t frame = base + k.nextCheck;
                    EXPECT_TRUE(dueAt(s, frame) || k.preserving != overwritesAt(s, frame) ||
                                k.rising != risesAt(s, frame))
                        << "a check with nothing to do at " << k.nextCheck;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(NearTheWordLimits, FrameChecksFrom,
                         ::testing::Values(0, 5, k2to31 - 17, k2to31, k2to32 - 17, k2to32, 3 * k2to32 + 2));

// The same events and the same output bits whatever frame count the engine
// starts from, across 2^31 and 2^32 frames within the run: a capture, the loop
// over it, a background cue recorded and expired, the take overwritten in the
// history while the loop plays it from the preserve ring, the release.
struct Rendered {
    std::vector<float> left, right;
    std::vector<std::pair<std::string, std::int64_t>> events;
};

Rendered runFrom(std::int64_t start) {
    constexpr double kRate = 1000.0;  // a ring of 128 000 frames; 1 bar = 2000 frames
    EngineHarness h(kRate, 37);       // blocks across every boundary at odd offsets
    h.enableLog();
    h.record = true;
    h.fx.state.history.frame = start;
    h.fx.state.history.historyWriteIndex = static_cast<std::int32_t>(start % h.fx.ringFrames());
    h.fx.state.status.nextStatusFrame = start;
    const Signal first = toneBetween(100, 6000, 0.5f, kRate);
    const Signal second = toneBetween(9000, 20000, 0.5f, kRate);
    const Signal signal = [=](std::int64_t f) { return first(f) + second(f) + 0.2f * second(f) * noiseAt(f); };
    h.setChoice(kGrabDivision, 5);  // "1/2"
    h.run(5000, signal);
    h.setChoice(kTime, 5);  // captures 100..5000, loops its first 1000 frames
    h.run(2000, signal);
    h.setChoice(kGrabDivision, kGrabFull);  // the cue menu
    h.run(100, signal);
    h.setChoice(kGrabDivision, 6);  // a cue of 1 bar, recorded from the onset at 9000
    h.run(130000, signal);          // the loop's take overwritten from 128 100, the cue expired
    h.setChoice(kTime, kTimeRelease);
    h.run(500, signal);
    Rendered r{h.recordedLeft, h.recordedRight, {}};
    for (const DebugEvent& e : h.events) r.events.emplace_back(e.event, e.frame - start);
    return r;
}

class EngineFrameCountFrom : public ::testing::TestWithParam<std::int64_t> {};

TEST_P(EngineFrameCountFrom, RendersAndLogsAsFromZero) {
    static const Rendered fromZero = runFrom(0);
    const auto logged = [&](const char* name) {
        return std::count_if(fromZero.events.begin(), fromZero.events.end(),
                             [&](const auto& e) { return e.first == name; });
    };
    ASSERT_EQ(logged("captured"), 1);
    ASSERT_EQ(logged("cue_ready"), 1);
    ASSERT_EQ(logged("cue_expired"), 1);
    ASSERT_EQ(logged("released"), 1);
    ASSERT_GT(logged("status"), 130);
    const Rendered shifted = runFrom(GetParam());
    EXPECT_EQ(shifted.events, fromZero.events);
    EXPECT_TRUE(shifted.left == fromZero.left && shifted.right == fromZero.right) << "output bits differ";
}

INSTANTIATE_TEST_SUITE_P(AcrossTheWordLimits, EngineFrameCountFrom,
                         ::testing::Values(k2to31 - 70000, k2to32 - 130000, k2to32 + 77));

}  // namespace
