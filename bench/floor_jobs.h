// The floor: the per-frame work the algorithm cannot do without, written as
// plainly as a granular loop can be, with none of the engine's bookkeeping.
// Each scenario is compared with the floor kernel of the same shape.
#pragma once

#include <cstdint>
#include <memory>

#include "bench/job.h"

namespace bench {

enum class FloorShape {
    History,     // read the input, envelope follower, ring write, output write
    Live,        // + one table of two windowed, interpolated voices over the ring, mix
    Loop,        // + one such table over a take (preserve-or-history lookup), loop fade
    Everything,  // both tables, loop fade, LFO, gate and crossfade
};

std::unique_ptr<Job> makeFloorJob(FloorShape shape, double sampleRate, std::int32_t blockFrames);

}  // namespace bench
