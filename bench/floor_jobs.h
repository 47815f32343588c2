// The floor: the per-frame work the algorithm cannot do without, written as
// plainly as a granular loop can be, with none of the engine's bookkeeping.
// Each scenario is compared with the floor kernel of the same shape.
#pragma once

#include <cstdint>
#include <memory>

#include "bench/job.h"

namespace bench {

enum class FloorShape {
    History,     // input, take detection, ring write, bar phase, crossfade and output
    Live,        // + one table of two windowed, interpolated voices over the ring, mix
    Loop,        // + the preserve test and one such table over the take, loop fade
    Everything,  // both tables, loop fade, LFO and gate
};

std::unique_ptr<Job> makeFloorJob(FloorShape shape, double sampleRate, std::int32_t blockFrames);

}  // namespace bench
