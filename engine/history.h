// The input history: two rings of 128 seconds and the counter of frames
// written. A captured take is never copied: it stays where it lies in the
// history, and only those of its frames that the history is about to overwrite
// are saved, at the same slot, into the preserve ring.
#pragma once

#include <cstdint>
#include "engine/retained_take.h"
#include "engine/ring_populater.h"
#include "engine/stereo_frame.h"
#include "engine/zeroed_ring.h"

namespace morrowvane {

// Both rings as the frame loop reads them; valid until the rings are resized.
struct RingView {
    StereoFrame* history;
    StereoFrame* preserve;  // same length
    std::int32_t length;
};

// The rings' memory, resident only as far as the audio heard and a lead
// beyond it. Preparing again resizes it and never clears it.
class HistoryRings {
public:
    // Both rings at `length` frames, the first lead resident; on failure both
    // are freed, refused() holds and false is returned.
    bool allocate(std::int32_t length) noexcept;
    void release() noexcept;
    std::int32_t length() const { return static_cast<std::int32_t>(historyRing.size()); }
    bool empty() const { return historyRing.empty(); }
    // The last allocation failed: the kernel gave no memory for the rings.
    bool refused() const { return refusedByKernel; }
    RingView view() { return {historyRing.data(), preserveRing.data(), length()}; }

    // Audio thread, at the start of a block that writes the history, with the
    // take retained then.
    void heard(std::int32_t frames, const RetainedTake& take) noexcept {
        populater.heard(frames);
        if (take == publishedTake) return;
        publishedTake = take;
        const std::int32_t ring = length();
        populater.retained(take.retainedFrames != 0 ? static_cast<std::uint32_t>(take.retainedStart % ring) : 0,
                           static_cast<std::uint32_t>(take.retainedFrames));
    }

    ZeroedRing historyRing;
    ZeroedRing preserveRing;
    RingPopulater populater;

private:
    RetainedTake publishedTake;  // audio thread only
    bool refusedByKernel = false;
};

// Where the next input frame goes.
struct HistoryWriter {
    std::int64_t frame = 0;              // frames written to the history since the last reset
    std::int32_t historyWriteIndex = 0;  // always frame mod the ring length, until advance()

    void reset() {
        frame = 0;
        historyWriteIndex = 0;
    }
    bool operator==(const HistoryWriter&) const = default;

    // Writes one input frame, first saving the frame of the retained take that
    // it overwrites when `overwritesTake`: the frame written ringLength frames
    // earlier lies in the take. The frame loop counts the frames.
    [[gnu::always_inline]] void write(const RingView& rings, StereoFrame input, bool overwritesTake) {
        const std::int32_t w = historyWriteIndex;
        if (overwritesTake) rings.preserve[w] = rings.history[w];
        rings.history[w] = input;
    }

    // The end of a frame: the slot just written stays current until then.
    [[gnu::always_inline]] void advance(std::int32_t ringLength) {
        historyWriteIndex += 1;
        if (historyWriteIndex == ringLength) historyWriteIndex = 0;
    }
};

}  // namespace morrowvane
