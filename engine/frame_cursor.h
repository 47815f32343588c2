// The frame loop's copy of the engine's state for one block, with the
// decisions that stand for many frames as offsets into the block
// (engine/frame_checks.h). The loop compares offsets; what happens only now
// and then (a deadline, an onset, a capture, the end of a release) runs out of
// line on the engine's own state, which the cursor first brings up to date
// and afterwards copies back, finding the checks again. Why a copy, kept
// apart, and the capture's own unlikely mark: BENCHMARKS.md, "How the code is
// shaped for the compiler".
#pragma once

#include <cstdint>

#include "engine/block.h"
#include "engine/frame_checks.h"
#include "engine/frame_state.h"
#include "engine/morrowvane.h"

namespace morrowvane {

class FrameCursor {
public:
    using Block = Morrowvane::Block;

    // What the out-of-line steps read and write (Copy): a local of the frame
    // loop apart from the cursor, whose own members stay in registers. Frames
    // is the block as they see it.
    struct Frames {
        std::int64_t base;  // frames written before the block
        std::int32_t numFrames;
        std::uint32_t minGapFrames;
        FrameChecks checks;  // as last found; checks.quietFrom before any loud frame since
    };
    struct Copy {
        Frames frames;
        FrameState state;
    };

    // At the block's first frame, whose start has run.
    [[gnu::always_inline]] FrameCursor(Copy& copy, Morrowvane& engine, const Block& block, std::int32_t numFrames)
        : f(copy.frames), s(copy.state), engine(engine), block(block) {
        f = {engine.state.history.frame, numFrames, static_cast<std::uint32_t>(block.minGapFrames), {}};
        leave(engine, s, f, block, 0, true);
        found();
        minGap = f.minGapFrames;
    }

    [[gnu::always_inline]] FrameState& state() const { return s; }
    [[gnu::always_inline]] std::int64_t base() const { return f.base; }

    // Whether something falls due at the start of frame i.
    [[gnu::always_inline]] bool due(std::uint32_t i) const { return i == nextCheck; }
    // Whether frame i follows a gap: a loud one there begins a take.
    [[gnu::always_inline]] bool gapOpen(std::uint32_t i) const { return i >= quietFrom; }
    // Whether the capture's own test may pass at frame i.
    [[gnu::always_inline]] bool mayCapture(std::uint32_t i, bool loud) const {
        if (s.capture.capturing() && (i >= f.checks.captureFrom || (!loud && i >= f.checks.endFrom))) [[unlikely]]
            return true;
        return false;
    }
    // A loud frame i closes the gap for minGapFrames; the sum stays below 2^32.
    [[gnu::always_inline]] void heard(std::uint32_t i, bool loud) {
        if (loud) quietFrom = i + 1 + minGap;
    }
    // Whether frame i's history write overwrites a frame of the retained take.
    [[gnu::always_inline]] bool preserving() const { return f.checks.preserving; }
    // 1 while each frame written moves the loop's preserved boundary.
    [[gnu::always_inline]] std::int32_t rising() const { return f.checks.rising; }

    // Runs `step` on the engine's state in frame i, after its start: with i
    // frames of the block written.
    template <typename Step>
    [[gnu::always_inline]] void inFrame(std::uint32_t i, Step&& step) {
        outOfLine(i, true, step);
    }
    // Runs `step` after frame i's history write, before the next frame's start.
    template <typename Step>
    [[gnu::always_inline]] void afterWrite(std::uint32_t i, Step&& step) {
        outOfLine(i + 1, false, step);
    }
    // The engine's state with every frame of the block written.
    [[gnu::always_inline]] void finish() { enter(engine, s, f, f.numFrames, quietFrom); }

private:
    template <typename Step>
    [[gnu::always_inline]] void outOfLine(std::uint32_t written, bool startRan, Step& step) {
        enter(engine, s, f, static_cast<std::int32_t>(written), quietFrom);
        step();
        leave(engine, s, f, block, static_cast<std::int32_t>(written), startRan);
        found();
    }
    [[gnu::always_inline]] void found() {
        nextCheck = static_cast<std::uint32_t>(f.checks.nextCheck);
        quietFrom = f.checks.quietFrom;
    }
    // Out of line, in the frame loop's file.
    static void enter(Morrowvane& engine, const FrameState& s, const Frames& f, std::int32_t written,
                      std::uint32_t quietFrom);
    static void leave(Morrowvane& engine, FrameState& s, Frames& f, const Block& block, std::int32_t written,
                      bool startRan);

    Frames& f;
    FrameState& s;
    Morrowvane& engine;
    const Block& block;
    std::uint32_t nextCheck = 0;
    std::uint32_t quietFrom = 0;
    std::uint32_t minGap = 0;
};

}  // namespace morrowvane
