// The stereo pair as one value of two float lanes, for the arithmetic done on
// both channels alike. Each operation is the scalar one on each lane, in the
// same order, and the lanes of arm64's ASIMD and x86_64's SSE are IEEE single
// precision under the same rounding and flush-to-zero modes as their scalar
// units, so the bits are those of the two scalar expressions. 32-bit ARM's
// NEON is not IEEE (it flushes subnormals and makes its own NaNs whatever the
// mode): there the pair is a plain pair of floats with the same operators
// (what each form compiles to: BENCHMARKS.md, "How the code is shaped for the
// compiler").
#pragma once

#include <cstring>

#include "engine/stereo_frame.h"

namespace morrowvane {

#if defined(__arm__) && !defined(__aarch64__)
struct StereoLanes {
    float lane[2];
    float operator[](int i) const { return lane[i]; }
};
[[gnu::always_inline]] inline StereoLanes operator+(StereoLanes a, StereoLanes b) {
    return {{a.lane[0] + b.lane[0], a.lane[1] + b.lane[1]}};
}
[[gnu::always_inline]] inline StereoLanes operator-(StereoLanes a, StereoLanes b) {
    return {{a.lane[0] - b.lane[0], a.lane[1] - b.lane[1]}};
}
[[gnu::always_inline]] inline StereoLanes operator*(StereoLanes a, StereoLanes b) {
    return {{a.lane[0] * b.lane[0], a.lane[1] * b.lane[1]}};
}
[[gnu::always_inline]] inline StereoLanes& operator+=(StereoLanes& a, StereoLanes b) { return a = a + b; }
[[gnu::always_inline]] inline StereoLanes lanesOf(float left, float right) { return {{left, right}}; }
#else
typedef float StereoLanes __attribute__((vector_size(8)));
[[gnu::always_inline]] inline StereoLanes lanesOf(float left, float right) { return StereoLanes{left, right}; }
#endif

[[gnu::always_inline]] inline StereoLanes lanesOf(const StereoFrame& frame) {
    StereoLanes lanes;
    std::memcpy(&lanes, &frame, sizeof lanes);
    return lanes;
}
// Stores the pair as it is held.
[[gnu::always_inline]] inline void storeLanes(StereoFrame& frame, StereoLanes lanes) {
    std::memcpy(static_cast<void*>(&frame), &lanes, sizeof frame);
}
[[gnu::always_inline]] inline StereoLanes bothLanes(float value) { return lanesOf(value, value); }
[[gnu::always_inline]] inline StereoFrame frameOf(StereoLanes lanes) { return StereoFrame{lanes[0], lanes[1]}; }

}  // namespace morrowvane
