// What the frame loop needs of the 64-bit frame count, as 32-bit offsets from
// the block's first frame. The frame count, the deadlines (engine/deadlines.h),
// the retained take's overwrite span and the loop's preserved boundary change
// a decision only at a few frames; the loop compares one offset, `nextCheck`,
// and out of line at that frame settles the 64-bit counts, runs what is due and
// finds the next one. Only the detector's gap is decided every frame, from
// `quietFrom`, which a loud frame moves later.
//
// Offset t is the start of the block's frame t: base + t frames are written.
// What comes due at the end of frame t - 1 (the cue at its history write, the
// status after its output) runs at the start of frame t, before the frame's
// first read, with the same frame count and in the same order (a release that
// ends in frame t - 1 runs the cue's step first); at the block's end that is
// offset numFrames. A block has fewer than 2^31 frames, so every
// offset compared with one that is clamped to the block decides as the 64-bit
// frame numbers do.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "engine/deadlines.h"
#include "engine/frame_state.h"

namespace morrowvane {

// What the checks read of the block and the rings.
struct FrameLimits {
    std::int32_t minGapFrames = 0;
    std::int32_t endGapFrames = 0;
    std::int32_t maxTakeFrames = 0;
    std::int32_t ringLength = 0;
};

struct FrameChecks {
    std::int32_t nextCheck = 0;   // the next offset at which a deadline falls; numFrames for none
    std::uint32_t quietFrom = 0;  // the detector's gap is open from this offset on
    std::int32_t rising = 0;      // 1 while each frame written moves the loop's preserved boundary
    bool preserving = false;      // the next frame written overwrites a frame of the retained take
    // While capturing, the offsets from which the capture's own test may
    // pass: at any frame from captureFrom on (the take already heard when
    // armed, or at its longest), at a quiet frame from endFrom on (the end
    // gap after the last loud frame). A loud frame in the loop only moves the
    // end later, so a test tried at the old endFrom fails and finds it again.
    std::uint32_t captureFrom = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t endFrom = std::numeric_limits<std::uint32_t>::max();

    // Everything as the state stands with `at` frames of the block written, no
    // deadline before `checkFrom` (at or at + 1: the start of frame `at` may
    // already have run).
    static FrameChecks of(const FrameState& s, std::int64_t base, std::int32_t at, std::int32_t checkFrom,
                          std::int32_t numFrames, const FrameLimits& limits) {
        FrameChecks k;
        std::int64_t next = numFrames;
        // Something due from `offset` on, run at the first check not yet made.
        const auto dueAt = [&](std::int64_t offset) {
            next = std::min(next, std::max(offset, std::int64_t{checkFrom}));
        };
        // A decision that flips where `offset` is a later frame of the block.
        const auto flipsAt = [&](std::int64_t offset) {
            if (offset > at) next = std::min(next, offset);
        };

        const TakeDetector& d = s.detector;
        k.quietFrom = d.takeStart < 0 ? 0 : clampedOffset(d.lastSignal + limits.minGapFrames + 1 - base);

        Morrowvane::forEachDeadline(s, limits.maxTakeFrames,
                                    [&](FramePoint, std::int64_t from, auto) { dueAt(from - base); });

        const CaptureMachine& cm = s.capture;
        if (cm.capturing() && d.takeStart >= 0) {
            k.captureFrom = cm.armFrame >= 0 ? 0 : clampedOffset(d.takeStart + limits.maxTakeFrames - base);
            k.endFrom = clampedOffset(d.lastSignal + limits.endGapFrames + 1 - base);
        }

        const RetainedTake& take = cm.take;
        if (take.retainedFrames != 0) {
            const std::int64_t from = take.retainedStart + limits.ringLength - base;
            const std::int64_t to = from + take.retainedFrames;
            k.preserving = at >= from && at < to;
            flipsAt(from);
            flipsAt(to);
        }

        // The step of frame t follows base + t + 1 frames written: its boundary
        // rises by one while base + t - overwrittenAfter lies in [0, 2^31 - 1).
        if (s.loop.playing()) {
            constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
            const std::int64_t from = s.loop.take.overwrittenAfter - base;
            const std::int64_t to = from + kMax;
            k.rising = at >= from && at < to ? 1 : 0;
            flipsAt(from);
            flipsAt(to);
        }
        k.nextCheck = static_cast<std::int32_t>(next);
        return k;
    }

private:
    static std::uint32_t clampedOffset(std::int64_t offset) {
        return static_cast<std::uint32_t>(
            std::clamp<std::int64_t>(offset, 0, std::numeric_limits<std::uint32_t>::max()));
    }
};

}  // namespace morrowvane
