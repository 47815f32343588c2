// The sample rates the effect runs at. Audio hardware and hosts stop at
// 768 kHz; a higher rate is a host's or a file header's mistake, and its
// 128-second rings would take gigabytes, so it is refused like a rate that is
// not a positive number.
#pragma once

#include <cmath>

namespace zrn {

inline constexpr double kHighestSampleRate = 768000.0;

inline bool isSupportedSampleRate(double rate) {
    return std::isfinite(rate) && rate > 0.0 && rate <= kHighestSampleRate;
}

}  // namespace zrn
