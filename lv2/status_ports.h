// The output control ports: what the effect is doing, written once per block
// from the state the engine already keeps, for hosts to show (jalv prints
// them, generic editors draw them, pedalboards light them). They follow every
// other port, so that the ports saved sessions name keep their numbers; their
// numbers and descriptions are in lv2/port_layout.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lv2layer {

// State, take length, loop length, loop position, input level.
inline constexpr std::size_t kStatusCount = 5;

using StatusValues = std::array<float, kStatusCount>;

// Silence, and anything below it, shows as this many decibels.
inline constexpr float kLevelFloorDb = -90.0f;

inline constexpr float kLevelFloorAmplitude = 3.16227766e-5f;  // -90 dB

// 20 log10(amplitude) to within 0.001 dB, without a library call (which took
// more than the rest of the ports together): the float's exponent, and the
// mantissa's logarithm from the series of atanh. The floor below -90 dB, for
// silence too.
inline float decibels(float amplitude) {
    if (!(amplitude > kLevelFloorAmplitude)) return kLevelFloorDb;
    std::uint32_t bits;
    std::memcpy(&bits, &amplitude, sizeof bits);
    const auto exponent = static_cast<std::int32_t>(bits >> 23) - 127;
    bits = (bits & 0x007fffffu) | 0x3f800000u;
    float mantissa;  // in [1, 2)
    std::memcpy(&mantissa, &bits, sizeof mantissa);
    const float t = (mantissa - 1.0f) / (mantissa + 1.0f);
    const float t2 = t * t;
    const float log2Mantissa = 2.88539008f * t * (1.0f + t2 * (1.0f / 3.0f + t2 * (1.0f / 5.0f + t2 * (1.0f / 7.0f))));
    return 6.02059991f * (static_cast<float>(exponent) + log2Mantissa);
}

}  // namespace lv2layer
