// The sample rates the effect runs at. Audio hardware and hosts stop at
// 768 kHz; a higher rate is a host's or a file header's mistake, and its
// 128-second rings would take gigabytes, so it is refused like a rate that is
// not a positive number.
//
// At the other end 1 Hz: every quantity the effect derives from the rate
// must be finite and every per-second count at least one frame. The beats per
// frame (tempo / (60 x rate)), and the loop's and the gate's rates from them
// (up to 8 times that), overflow to infinity below about 1e-306 Hz, which
// makes the output non-finite; the once-a-second status interval is 0 frames
// below 1 Hz. The ring length, the gaps, the grain half and the smoothing
// coefficients stay finite at any positive rate. At 1 Hz a frame is at most
// 5 beats (300 bpm), far from any overflow.
#pragma once

namespace zrn {

inline constexpr double kLowestSampleRate = 1.0;
inline constexpr double kHighestSampleRate = 768000.0;

// False for NaN and the infinities too.
inline bool isSupportedSampleRate(double rate) { return rate >= kLowestSampleRate && rate <= kHighestSampleRate; }

}  // namespace zrn
