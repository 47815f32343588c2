// The grain engine's one-frame step, the one path every grain is rendered
// through: a template over the signal the grains read, so that each reader is
// compiled into it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "engine/grain_engine.h"
#include "engine/stereo_lanes.h"

namespace morrowvane::grains {

// Live grains: a position is a slot of the history ring.
struct LiveFrames {
    const StereoFrame* history;

    StereoFrame at(std::int32_t offset) const noexcept { return history[offset]; }
};

// Take grains: offset j is frame retainedStart + j, held by the history until
// the frame written ringFrames later overwrote it, and by the preserve ring
// from then on. Each frame is looked up by its own age, so one interpolation
// may combine both rings; follow() keeps that boundary up with every frame
// written.
struct TakeFrames {
    const StereoFrame* history = nullptr;
    const StereoFrame* preserve = nullptr;
    std::uint32_t firstSlot = 0;            // retainedStart mod ringFrames
    std::uint32_t ringFrames = 1;
    std::int32_t preservedBelow = 0;        // offsets below this were overwritten in the history
    std::int64_t overwrittenAfter = 0;      // retainedStart + ringFrames

    TakeFrames() = default;
    TakeFrames(const StereoFrame* history, const StereoFrame* preserve, std::int32_t ringFrames,
               std::int64_t retainedStart) noexcept
        : history(history),
          preserve(preserve),
          firstSlot(static_cast<std::uint32_t>(retainedStart % ringFrames)),
          ringFrames(static_cast<std::uint32_t>(ringFrames)),
          overwrittenAfter(retainedStart + ringFrames) {}

    bool operator==(const TakeFrames&) const = default;

    // With `frame` frames written, frame number F was overwritten once
    // frame - F > ringFrames, that is for the offsets below
    // frame - retainedStart - ringFrames.
    void follow(std::int64_t frame) noexcept {
        preservedBelow = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(frame - overwrittenAfter, 0, std::numeric_limits<std::int32_t>::max()));
    }

    // One more frame written; `rising` is 1 while that moves the boundary on
    // (as follow() of the new count would find it), 0 otherwise.
    void moveOn(std::int32_t rising) noexcept { preservedBelow += rising; }

    StereoFrame at(std::int32_t offset) const noexcept {
        // 0 <= offset < loopFrames <= ringFrames and firstSlot < ringFrames:
        // the sum fits 32 unsigned bits and one subtraction wraps it.
        std::uint32_t slot = firstSlot + static_cast<std::uint32_t>(offset);
        if (slot >= ringFrames) slot -= ringFrames;
        return (offset < preservedBelow ? preserve : history)[slot];
    }

    // The one ring at() reads every offset below `frames` from, or null while
    // the overwrite splits them between the two.
    const StereoFrame* wholeRing(std::int32_t frames) const noexcept {
        if (preservedBelow <= 0) return history;
        return preservedBelow >= frames ? preserve : nullptr;
    }
};

// A take's frames while one ring holds all that are read: TakeFrames::at
// without the choice of ring. Each frame is loaded straight into lanes (see
// BENCHMARKS.md, "How the code is shaped for the compiler").
struct OneRingFrames {
    const StereoFrame* ring;
    std::uint32_t firstSlot;
    std::uint32_t ringFrames;

    OneRingFrames(const TakeFrames& take, const StereoFrame* ring) noexcept
        : ring(ring), firstSlot(take.firstSlot), ringFrames(take.ringFrames) {}

    StereoLanes lanesAt(std::int32_t offset) const noexcept {
        std::uint32_t slot = firstSlot + static_cast<std::uint32_t>(offset);
        if (slot >= ringFrames) slot -= ringFrames;
        StereoLanes lanes;
        std::memcpy(&lanes, ring + slot, sizeof lanes);
        return lanes;
    }
};

// The frame a reader holds at `offset`, as lanes.
template <typename Frames>
[[gnu::always_inline]] inline StereoLanes lanesAt(const Frames& frames, std::int32_t offset) noexcept {
    if constexpr (requires { frames.lanesAt(offset); })
        return frames.lanesAt(offset);
    else
        return lanesOf(frames.at(offset));
}

// One output frame of `table`. The start of a grain due in this call comes
// from `startPosition()`, evaluated only then.
template <typename Frames, typename Start>
[[gnu::always_inline]] inline StereoLanes renderFrame(GrainVoiceTable& table, const Frames& frames,
                                                     std::int32_t wrap, const float* window,
                                                     std::int32_t grainLength, double increment,
                                                     const Start& startPosition, float fallbackLeft,
                                                     float fallbackRight) noexcept {
    const double wrapLength = static_cast<double>(wrap);

    const std::int32_t due = table.spawnCountdown;
    table.spawnCountdown = due - 1;
    if (due <= 0) {
        if (table.activeCount < kGrainVoiceCount) {
            const double start = startPosition();
            double position = start - std::floor(start / wrapLength) * wrapLength;
            // Rounding can land a floor modulo on the wrap length itself or
            // just outside the range, and a non-finite start has no place at
            // all; a read outside the signal must never happen.
            if (!(position >= 0.0 && position < wrapLength)) position = 0.0;
            table.voices[table.activeCount] = GrainVoice{
                position, increment, 0, grainLength, 512.0f / static_cast<float>(grainLength)};
            table.activeCount += 1;
        }
        table.spawnCountdown = grainLength / 2 - 1;
    }

    StereoLanes sum = bothLanes(0.0f);
    float weight = 0.0f;
    GrainVoice* const voices = table.voices;
    std::int32_t count = table.activeCount;
    for (std::int32_t i = 0; i < count;) {
        GrainVoice& v = voices[i];

        const float p = v.windowStep * static_cast<float>(v.age);
        const std::int32_t k = std::min(static_cast<std::int32_t>(p), 511);
        const float w = window[k] + (window[k + 1] - window[k]) * (p - static_cast<float>(k));

        const std::int32_t j = static_cast<std::int32_t>(v.position);
        const std::int32_t n = j + 1 == wrap ? 0 : j + 1;
        const StereoLanes a = lanesAt(frames, j);
        const StereoLanes b = lanesAt(frames, n);
        const float f = static_cast<float>(v.position - static_cast<double>(j));
        const StereoLanes read = a + (b - a) * bothLanes(f);

        v.age += 1;
        v.position += v.increment;
        if (v.position >= wrapLength) v.position -= wrapLength;
        if (v.age == v.length) {
            // The last voice takes this slot and is rendered next, in this call.
            count -= 1;
            v = voices[count];
        } else {
            i += 1;
        }

        weight += w;
        sum += read * bothLanes(w);
    }
    table.activeCount = count;

    // Below a quarter of full weight the mix is scaled by 4, not by 1/weight,
    // and the fallback fills the rest. A NaN weight counts as a quarter.
    const float scale = 1.0f / (weight >= 0.25f ? weight : 0.25f);
    const float quadrupled = 4.0f * weight;
    const float fill = quadrupled < 0.0f ? 1.0f : 1.0f - std::min(1.0f, quadrupled);
    return sum * bothLanes(scale) + bothLanes(fill) * lanesOf(fallbackLeft, fallbackRight);
}

// The same, out of line once per reader. The pair comes back as lanes (see
// BENCHMARKS.md, "How the code is shaped for the compiler").
template <typename Frames, typename Start>
inline StereoLanes renderLanes(GrainVoiceTable& table, const Frames& frames, std::int32_t wrap, const float* window,
                               std::int32_t grainLength, double increment, const Start& startPosition,
                               float fallbackLeft, float fallbackRight) noexcept {
    return renderFrame(table, frames, wrap, window, grainLength, increment, startPosition, fallbackLeft,
                       fallbackRight);
}

// One output frame of take grains, reading positions below `wrap`: the ring is
// chosen once for all of the frame's reads wherever one ring holds them.
template <typename Start>
inline StereoLanes renderTakeLanes(GrainVoiceTable& table, const TakeFrames& take, std::int32_t wrap,
                                   const float* window, std::int32_t grainLength, double increment,
                                   const Start& startPosition, float fallbackLeft, float fallbackRight) noexcept {
    if (const StereoFrame* ring = take.wholeRing(wrap))
        return renderFrame(table, OneRingFrames(take, ring), wrap, window, grainLength, increment, startPosition,
                           fallbackLeft, fallbackRight);
    return renderFrame(table, take, wrap, window, grainLength, increment, startPosition, fallbackLeft,
                       fallbackRight);
}

template <typename Frames, typename Start>
[[gnu::always_inline]] inline StereoFrame render(GrainVoiceTable& table, const Frames& frames, std::int32_t wrap,
                                                 const float* window, std::int32_t grainLength, double increment,
                                                 const Start& startPosition, float fallbackLeft,
                                                 float fallbackRight) noexcept {
    return frameOf(renderLanes(table, frames, wrap, window, grainLength, increment, startPosition, fallbackLeft,
                               fallbackRight));
}

}  // namespace morrowvane::grains
