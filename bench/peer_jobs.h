// The stretchers a user would pick instead, doing the same jobs on the same
// signal and callback size: a 2x time stretch and an octave shift up.
#pragma once

#include <cstdint>
#include <memory>

#include "bench/job.h"

namespace bench {

enum class PeerJob { Stretch, Octave };

// Debian's Rubber Band library in real-time mode; `finer` picks its finer
// (newer) engine instead of the faster one.
std::unique_ptr<Job> makeRubberBandJob(bool finer, PeerJob job, double sampleRate, std::int32_t blockFrames);

// Debian's SoundTouch library.
std::unique_ptr<Job> makeSoundTouchJob(PeerJob job, double sampleRate, std::int32_t blockFrames);

}  // namespace bench
