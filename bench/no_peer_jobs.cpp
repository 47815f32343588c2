// The shipped builds' counting driver: Debian 11's system has no SoundTouch or
// Rubber Band of the versions counted, so their jobs are the newer
// toolchain's build's (scripts/bench-arm).
#include "bench/peer_jobs.h"

namespace bench {

std::unique_ptr<Job> makeRubberBandJob(bool, PeerJob, double, std::int32_t) { return nullptr; }

std::unique_ptr<Job> makeSoundTouchJob(PeerJob, double, std::int32_t) { return nullptr; }

}  // namespace bench
