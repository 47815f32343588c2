// The frame loop decides on 32-bit offsets from the block's first frame as the
// 64-bit frame numbers do, near and beyond 2^31 and 2^32 frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/engine_harness.h"
#include "engine/frame_checks.h"
#include "support/fnv1a.h"

using namespace engine_test;
using namespace morrowvane;

namespace {

constexpr std::int64_t k2to31 = std::int64_t{1} << 31;
constexpr std::int64_t k2to32 = std::int64_t{1} << 32;
constexpr std::int32_t kMinGap = 7;
constexpr std::int32_t kEndGap = 9;
constexpr std::int32_t kMaxTake = 11;
constexpr std::int32_t kRing = 1 << 20;
constexpr std::int32_t kFrames = 40;  // the block
constexpr FrameLimits kLimits{kMinGap, kEndGap, kMaxTake, kRing};

// Deadlines relative to the block's first frame: long past, just before,
// inside the block, just after it, and a 2^31 or 2^32 step away either side.
const std::int64_t kDeltas[] = {-k2to32 - 3, -k2to31 - 1, -k2to31 + 1, -kRing - 9, -20, -8, -1, 0, 1, 3, 4, 5,
                                17, 39, 40, k2to31 - 2, k2to31 + 3, k2to32 + 1};

// Which deadlines lie `delta` frames from the block's first frame; the others
// are out of the way.
enum class Near { Gap, Status, Cue, Take, Loop, Capture, All };

FrameState stateAround(std::int64_t base, std::int64_t delta, Near near, CueState cue) {
    const auto at = [&](Near n) { return near == n || near == Near::All; };
    FrameState s;
    s.detector.takeStart = at(Near::Gap) && delta == -1 ? -1 : 0;
    s.detector.lastSignal = at(Near::Gap) ? base + delta : -1;
    s.status.nextStatusFrame = at(Near::Status) ? base + delta : base + k2to32 * 4;
    s.capture.cueState = at(Near::Cue) ? cue : CueState::Idle;
    s.capture.cueStart = base + delta;
    s.capture.cueFrames = 9;
    if (at(Near::Take)) {
        s.capture.take.retainedStart = base + delta - kRing;
        s.capture.take.retainedFrames = 13;
    }
    if (near == Near::Capture) {
        // Recording since 20 frames before the block (the longest take due
        // `delta` + 11 from its start), last loud `delta` frames from its start.
        s.capture.armed = true;
        s.capture.armFrame = -1;
        s.detector.takeStart = base - 20 + delta;
        s.detector.lastSignal = base + delta;
    }
    if (at(Near::Loop)) {
        s.loop.loopFrames = 5;
        // The loop's take on the other side of the block from the retained one.
        s.loop.take = grains::TakeFrames(nullptr, nullptr, kRing, base - delta - kRing);
    }
    return s;
}

// What the 64-bit form decides at offset t, frame number base + t, with base +
// t frames written: whether the slot written next holds a frame of the
// retained take, the frame written one ring length before.
bool overwritesAt(const FrameState& s, std::int64_t frame) {
    const RetainedTake& take = s.capture.take;
    const std::int64_t old = frame - kRing;
    return take.retainedFrames != 0 && old >= take.retainedStart && old < take.retainedStart + take.retainedFrames;
}
std::int32_t risesAt(const FrameState& s, std::int64_t frame) {
    if (!s.loop.playing()) return 0;
    grains::TakeFrames before = s.loop.take, after = s.loop.take;
    before.follow(frame);
    after.follow(frame + 1);
    return after.preservedBelow - before.preservedBelow;
}
// Whether the capture's own test passes at `frame`, for a loud or a quiet one.
bool mayCaptureAt(const FrameState& s, std::int64_t frame, bool loud) {
    const TakeDetector& d = s.detector;
    if (!s.capture.capturing() || d.takeStart < 0 || d.lastSignal < d.takeStart) return false;
    return s.capture.armFrame >= 0 || frame - d.takeStart >= kMaxTake || (!loud && frame - d.lastSignal > kEndGap);
}
// Whether a deadline is due with `frame` frames written: a cue recording
// complete, a ready cue about to lose its oldest frames, the status event.
bool dueAt(const FrameState& s, std::int64_t frame) {
    const CaptureMachine& cm = s.capture;
    const bool cueDue = (cm.cueState == CueState::Recording && frame - cm.cueStart >= cm.cueFrames) ||
                        (cm.cueState == CueState::Ready && frame - cm.cueStart > kMaxTake);
    return cueDue || frame >= s.status.nextStatusFrame;
}

const std::pair<Near, CueState> kNear[] = {
    {Near::Gap, CueState::Idle},      {Near::Status, CueState::Idle}, {Near::Cue, CueState::Waiting},
    {Near::Cue, CueState::Recording}, {Near::Cue, CueState::Ready},   {Near::Take, CueState::Idle},
    {Near::Loop, CueState::Idle},     {Near::All, CueState::Recording}, {Near::All, CueState::Ready},
    {Near::Capture, CueState::Idle}};

class FrameChecksFrom : public ::testing::TestWithParam<std::int64_t> {};

TEST_P(FrameChecksFrom, DecideAsTheFrameNumbersDo) {
    const std::int64_t base = GetParam();
    for (const std::int64_t delta : kDeltas) {
        for (const auto& [near, cue] : kNear) {
            // At the block's start, and after an event part-way, before or after
            // the start of that frame has run.
            for (const auto& [at, checkFrom] : {std::pair{0, 1}, std::pair{3, 4}, std::pair{3, 3}}) {
                const FrameState s = stateAround(base, delta, near, cue);
                const FrameChecks k = FrameChecks::of(s, base, at, checkFrom, kFrames, kLimits);
                SCOPED_TRACE(testing::Message() << "base " << base << " delta " << delta << " near "
                                                << static_cast<int>(near) << " cue " << static_cast<int>(cue)
                                                << " at " << at);
                ASSERT_GE(k.nextCheck, checkFrom);
                ASSERT_LE(k.nextCheck, kFrames);
                for (std::int32_t t = at; t < kFrames; ++t)
                    EXPECT_EQ(static_cast<std::uint32_t>(t) >= k.quietFrom, s.detector.gapOpen(base + t, kMinGap))
                        << "offset " << t;
                // The capture is tried from the first frame its test can pass.
                for (std::int32_t t = at; t < kFrames; ++t) {
                    const auto u = static_cast<std::uint32_t>(t);
                    EXPECT_EQ(mayCaptureAt(s, base + t, true), u >= k.captureFrom) << "offset " << t;
                    EXPECT_EQ(mayCaptureAt(s, base + t, false), u >= k.captureFrom || u >= k.endFrom)
                        << "offset " << t;
                }
                // Until the next check every decision stands, and nothing comes due.
                for (std::int32_t t = at; t < k.nextCheck; ++t) {
                    EXPECT_EQ(k.preserving, overwritesAt(s, base + t)) << "offset " << t;
                    EXPECT_EQ(k.rising, risesAt(s, base + t)) << "offset " << t;
                    if (t >= checkFrom) {
                        EXPECT_FALSE(dueAt(s, base + t)) << "offset " << t;
                    }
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
// starts from, across 2^31 and 2^32 frames within the run, in two stories: a
// loop played on while the history overwrites its take and a background cue is
// recorded and expires; a take kept through a release by a waiting cue, played
// again once the history has overwritten it. And two recordings armed before
// any audio, as after a resume or a project load, across some 800 blocks each:
// a take that ends in a gap, and one that runs to the longest take; each has
// short dips the take rides through and a gap that starts it over.
enum class Story { CueExpires, RegrabAfterTheRing, ArmedTakeEnds, ArmedTakeRunsLong };

struct Rendered {
    std::vector<float> left, right;
    std::vector<std::string> events;  // every field, frame numbers from the start
};

// A logged event, its frame numbers counted from `start`.
std::string described(const DebugEvent& e, std::int64_t start) {
    const auto from = [&](std::int64_t frame) { return frame < 0 ? frame : frame - start; };
    std::ostringstream out;
    out << e.event << " " << from(e.frame) << " take " << from(e.take_start) << " signal " << from(e.last_signal)
        << " retained " << e.retained_frames << " loop " << e.loop_frames << " armed " << e.armed << " peak "
        << std::hexfloat << e.input_peak;
    return out.str();
}

Rendered runFrom(std::int64_t start, Story story) {
    constexpr double kRate = 1000.0;  // a ring of 128 000 frames; 1 bar = 2000 frames
    EngineHarness h(kRate, 37);       // blocks across every boundary at odd offsets
    h.enableLog();
    h.record = true;
    h.fx.state.history.frame = start;
    h.fx.state.history.historyWriteIndex = static_cast<std::int32_t>(start % h.fx.ringFrames());
    h.fx.state.status.nextStatusFrame = start;
    if (story == Story::ArmedTakeEnds || story == Story::ArmedTakeRunsLong) {
        const std::int64_t end = story == Story::ArmedTakeEnds ? 30000 : 134000;
        const Signal tone = toneBetween(100, end, 0.5f, kRate);
        // Dips of 100 frames, shorter than the onset gap, every 10 000; one of
        // 300 at 4000, longer: a new take from 4300.
        const Signal signal = [=](std::int64_t f) {
            const bool dip = (f >= 4000 && f < 4300) || (f % 10000 >= 7000 && f % 10000 < 7100);
            return dip ? 0.0f : tone(f) * (1.0f + 0.1f * noiseAt(f));
        };
        h.setChoice(kGrabDivision, 6);  // "1 bar"
        h.setChoice(kTime, 5);          // armed, waiting for audio
        h.run(end + 3000, signal);      // captured, the loop played
        Rendered r{h.recordedLeft, h.recordedRight, {}};
        for (const DebugEvent& e : h.events) r.events.push_back(described(e, start));
        return r;
    }
    const bool cueHeard = story == Story::CueExpires;
    const Signal first = toneBetween(100, 6000, 0.5f, kRate);
    const Signal second = toneBetween(9000, 20000, 0.5f, kRate);
    const Signal signal = [=](std::int64_t f) {
        return first(f) + (cueHeard ? second(f) + 0.2f * second(f) * noiseAt(f) : 0.0f);
    };
    h.setChoice(kGrabDivision, "1/2");  // "1/2"
    h.run(5000, signal);
    h.setChoice(kTime, "1 bar");  // captures 100..5000, loops its first 1000 frames
    h.run(2000, signal);
    h.setChoice(kGrabDivision, kGrabFull);  // the cue menu
    h.run(100, signal);
    h.setChoice(kGrabDivision, "1 bar");  // a cue of 1 bar, recorded from an onset
    if (story == Story::CueExpires) {
        h.run(130000, signal);  // the loop's take overwritten from 128 100, the cue expired
        h.setChoice(kTime, kTimeRelease);
        h.run(500, signal);
    } else {
        h.run(1000, signal);
        h.setChoice(kTime, kTimeRelease);  // the waiting cue keeps the take
        h.run(130000, signal);
        h.setChoice(kTime, "1 bar");  // the take again, from the preserve ring
        h.run(3000, signal);
    }
    Rendered r{h.recordedLeft, h.recordedRight, {}};
    for (const DebugEvent& e : h.events) r.events.push_back(described(e, start));
    return r;
}

const Rendered& fromZero(Story story) {
    static const Rendered expires = runFrom(0, Story::CueExpires);
    static const Rendered regrab = runFrom(0, Story::RegrabAfterTheRing);
    static const Rendered ends = runFrom(0, Story::ArmedTakeEnds);
    static const Rendered runsLong = runFrom(0, Story::ArmedTakeRunsLong);
    switch (story) {
    case Story::CueExpires: return expires;
    case Story::RegrabAfterTheRing: return regrab;
    case Story::ArmedTakeEnds: return ends;
    case Story::ArmedTakeRunsLong: break;
    }
    return runsLong;
}

const char* storyName(Story story) {
    switch (story) {
    case Story::CueExpires: return "CueExpires";
    case Story::RegrabAfterTheRing: return "RegrabAfterTheRing";
    case Story::ArmedTakeEnds: return "ArmedTakeEnds";
    case Story::ArmedTakeRunsLong: break;
    }
    return "ArmedTakeRunsLong";
}

std::int64_t logged(const Rendered& r, const std::string& name) {
    return std::count_if(r.events.begin(), r.events.end(),
                         [&](const std::string& e) { return e.rfind(name + " ", 0) == 0; });
}

std::uint64_t digestOf(const Rendered& r) {
    std::uint64_t hash = testing_host::kFnv1aStart;
    for (std::size_t f = 0; f < r.left.size(); ++f) {
        testing_host::fnv1aSample(hash, r.left[f]);
        testing_host::fnv1aSample(hash, r.right[f]);
    }
    for (const std::string& e : r.events) testing_host::fnv1aBytes(hash, e.data(), e.size() + 1);
    return hash;
}

// From 0, the bits of the frame loop that compared 64-bit frame numbers every
// frame: the loop reads its take from the preserve ring from the frame the
// history overwrites it, neither sooner nor later.
TEST(EngineFrameCount, RendersTheBitsOfThe64BitFrameLoop) {
    const Rendered& expires = fromZero(Story::CueExpires);
    ASSERT_EQ(logged(expires, "captured"), 1);
    ASSERT_EQ(logged(expires, "cue_ready"), 1);
    ASSERT_EQ(logged(expires, "cue_expired"), 1);
    ASSERT_EQ(logged(expires, "released"), 1);
    ASSERT_GT(logged(expires, "status"), 130);
    EXPECT_EQ(digestOf(expires), 3672442580330962989ull);
    const Rendered& regrab = fromZero(Story::RegrabAfterTheRing);
    ASSERT_EQ(logged(regrab, "released"), 1);
    ASSERT_EQ(logged(regrab, "cue_pending_regrab"), 1);
    EXPECT_EQ(digestOf(regrab), 7044389309455724036ull);
}

// Armed before the take, the engine records until the take ends or reaches
// the longest take, and captures at the frame the per-frame capture test of
// the earlier frame loop found, with its bits.
TEST(EngineFrameCount, ArmedBeforeTheTakeCapturesAtTheSameFrameWithTheSameBits) {
    for (const auto& [story, digest, capturedAt] :
         {std::tuple{Story::ArmedTakeEnds, 16267693302439213869ull, std::int64_t{30561}},
          std::tuple{Story::ArmedTakeRunsLong, 9650327437798169966ull, std::int64_t{132300}}}) {
        SCOPED_TRACE(storyName(story));
        const Rendered& r = fromZero(story);
        ASSERT_EQ(logged(r, "armed_waiting_for_audio"), 1);
        ASSERT_EQ(logged(r, "new_take"), 2);
        ASSERT_EQ(logged(r, "captured"), 1);
        const auto captured = std::find_if(r.events.begin(), r.events.end(),
                                           [](const std::string& e) { return e.rfind("captured ", 0) == 0; });
        EXPECT_EQ(std::stoll(captured->substr(9)), capturedAt) << *captured;
        EXPECT_EQ(digestOf(r), digest);
    }
}

class EngineFrameCountFrom : public ::testing::TestWithParam<std::tuple<Story, std::int64_t>> {};

TEST_P(EngineFrameCountFrom, RendersAndLogsAsFromZero) {
    const auto [story, start] = GetParam();
    const Rendered shifted = runFrom(start, story);
    EXPECT_EQ(shifted.events, fromZero(story).events);
    EXPECT_TRUE(shifted.left == fromZero(story).left && shifted.right == fromZero(story).right)
        << "output bits differ";
}

INSTANTIATE_TEST_SUITE_P(AcrossTheWordLimits, EngineFrameCountFrom,
                         ::testing::Combine(::testing::Values(Story::CueExpires, Story::RegrabAfterTheRing,
                                                              Story::ArmedTakeEnds, Story::ArmedTakeRunsLong),
                                            ::testing::Values(k2to31 - 70000, k2to32 - 130000, k2to32 + 77)),
                         [](const auto& info) {
                             return std::string(storyName(std::get<0>(info.param))) + "From" +
                                    std::to_string(std::get<1>(info.param));
                         });

// Between blocks the engine's state is what the same frames leave it in one
// frame per block, whatever the block: the cursor's copy, brought up to date
// at a block's end, holds nothing the engine's own state lacks. The story of
// CueExpires (a loop played on while the history overwrites its take, a cue
// recorded and expired, a release), in blocks of 61 against blocks of 1,
// compared after every block of 61. Only what a block's start decides (the
// controls, the cue menu's delay) may fall at other frames; the story gives
// it the same frames in both.
TEST(FrameCursor, LeavesTheStateOfOneFramePerBlock) {
    constexpr double kRate = 1000.0;
    EngineHarness coarse(kRate, 61), fine(kRate, 1);
    coarse.enableLog();
    const Signal first = toneBetween(100, 6000, 0.5f, kRate);
    const Signal second = toneBetween(9000, 20000, 0.5f, kRate);
    const Signal signal = [=](std::int64_t f) { return first(f) + second(f) + 0.2f * second(f) * noiseAt(f); };
    // Each engine's loop reads its own rings.
    const auto ringless = [](LoopPlayer loop) {
        loop.take.history = loop.take.preserve = nullptr;
        return loop;
    };
    const auto part = [&](const FrameState& a, const FrameState& b) -> const char* {
        if (!(a.history == b.history)) return "history";
        if (!(a.detector == b.detector)) return "detector";
        if (!(a.capture == b.capture)) return "capture";
        if (!(ringless(a.loop) == ringless(b.loop))) return "loop";
        if (!(a.mix == b.mix)) return "mix";
        if (!(a.clock == b.clock)) return "clock";
        if (!(a.status == b.status)) return "status";
        return nullptr;
    };
    const auto both = [&](auto&& change, std::int64_t frames) {
        change(coarse);
        change(fine);
        for (std::int64_t done = 0; done < frames; done += 61) {
            const std::int64_t n = std::min<std::int64_t>(61, frames - done);
            coarse.run(n, signal);
            fine.run(n, signal);
            const char* differs = part(coarse.fx.state, fine.fx.state);
            ASSERT_EQ(differs, nullptr) << differs << " differs after frame " << coarse.rendered;
        }
    };
    const auto nothing = [](EngineHarness&) {};
    both([](EngineHarness& h) { h.setChoice(kGrabDivision, "1/2"); }, 5000);
    both([](EngineHarness& h) { h.setChoice(kTime, "1 bar"); }, 2000);  // captures 100..5000
    both([](EngineHarness& h) { h.setChoice(kGrabDivision, kGrabFull); }, 100);
    // The chosen length applies at the first block from 0.35 s on: a block
    // starts there in both.
    both([](EngineHarness& h) { h.setChoice(kGrabDivision, "1 bar"); }, 350);
    both(nothing, 130000);  // the loop's take overwritten from 128 100, the cue expired
    both([](EngineHarness& h) { h.setChoice(kTime, kTimeRelease); }, 500);
    ASSERT_GT(coarse.fx.state.history.frame, 137000);
    for (const char* event : {"captured", "cue_recording", "cue_ready", "cue_expired", "released"})
        EXPECT_NE(coarse.last(event), nullptr) << event;
}

// A loop released at `releaseAt` while a cue of 1 bar records from 9000 to
// 11000 (1000 frames a second, a status event every second), in blocks of
// `blockFrames` from the request on: the frames from the request to the
// release's end, and the events from frame 10990 to 11100.
struct ReleaseRun {
    std::int64_t fade;              // -1: never released
    std::vector<std::string> late;  // "event frame", without "knobs"
};

ReleaseRun releasedAfter(std::int64_t releaseAt, std::int32_t blockFrames) {
    EngineHarness h(1000.0, 1);  // a release at any frame
    h.enableLog();
    const Signal first = toneBetween(100, 6000, 0.5f, 1000.0);
    const Signal second = toneBetween(9000, 20000, 0.5f, 1000.0);
    const Signal signal = [=](std::int64_t f) { return first(f) + second(f); };
    h.setChoice(kGrabDivision, "1/2");
    h.run(5000, signal);
    h.setChoice(kTime, "1 bar");
    h.run(100, signal);
    h.setChoice(kGrabDivision, kGrabFull);
    h.run(100, signal);
    h.setChoice(kGrabDivision, "1 bar");  // records 9000..11000
    h.run(releaseAt - h.rendered, signal);
    h.setChoice(kTime, kTimeRelease);
    h.blockFrames = blockFrames;
    h.run(11100 - h.rendered, signal);
    const DebugEvent* released = h.last("released");
    ReleaseRun run{released != nullptr ? released->frame - releaseAt : -1, {}};
    for (const DebugEvent& e : h.events)
        if (e.frame >= 10990 && std::string(e.event) != "knobs")
            run.late.push_back(std::string(e.event) + " " + std::to_string(e.frame));
    return run;
}

// A release whose fade ends at the frame the cue completes: the cue's step,
// made at the history write, comes before the release's end in that frame;
// one that ends where the status falls due comes before the status, which
// ends the frame. Each at a block's last frame and inside a block.
TEST(EngineFrameCount, AReleaseEndsAfterTheCuesStepAndBeforeTheStatus) {
    const std::int64_t fade = releasedAfter(10000, 1).fade;
    ASSERT_GT(fade, 5);
    ASSERT_LT(fade, 60);
    for (const std::int32_t blockFrames : {1, 64}) {
        for (const auto& [endsAt, events] :
             {std::pair{std::int64_t{11000}, std::vector<std::string>{"cue_ready 11000", "released 11000", "status 11001"}},
              std::pair{std::int64_t{11001}, std::vector<std::string>{"cue_ready 11000", "released 11001", "status 11001"}}}) {
            SCOPED_TRACE(testing::Message() << "the release ending at " << endsAt << ", blocks of " << blockFrames);
            const ReleaseRun run = releasedAfter(endsAt - fade, blockFrames);
            ASSERT_EQ(run.fade, fade);
            EXPECT_EQ(run.late, events);
        }
    }
}

}  // namespace
