// The output control ports: what the effect is doing, written once per block
// from the state the engine already keeps, for hosts to show (jalv prints
// them, generic editors draw them, pedalboards light them). They follow every
// other port, so that the ports saved sessions name keep their numbers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/controls.h"
#include "engine/engine_status.h"
#include "lv2/identity.h"

namespace lv2layer {

enum StatusPort : std::uint32_t {
    kState = static_cast<std::uint32_t>(kFirstParameter) + static_cast<std::uint32_t>(morrowvane::kParameterCount),
    kTakeLength,
    kLoopLength,
    kLoopPosition,
    kInputLevel,
    kPortCount,
};
inline constexpr std::uint32_t kFirstStatus = kState;
inline constexpr std::size_t kStatusCount = kPortCount - kFirstStatus;

struct StatusPortInfo {
    const char* symbol;
    const char* name;
    float minimum;
    float maximum;
    const char* unit;  // a units: name; null for none
    const char* comment;
};

// Silence, and anything below it, shows as this many decibels.
inline constexpr float kLevelFloorDb = -90.0f;

// In port order from kFirstStatus.
inline constexpr StatusPortInfo kStatusPorts[kStatusCount] = {
    {"state", "State", 0.0f, static_cast<float>(morrowvane::kActivityCount - 1), nullptr,
     "What the effect is doing: listening, capturing, looping or cueing."},
    {"take_length", "Take Length", 0.0f, 128.0f, "units:s", "The retained take; 0 while none is retained."},
    {"loop_length", "Loop Length", 0.0f, 128.0f, "units:s", "The playing loop; 0 while no loop plays."},
    {"loop_position", "Loop Position", 0.0f, 1.0f, nullptr,
     "Where the loop stands in its cycle, from 0 to 1; 0 while no loop plays."},
    {"input_level", "Input Level", kLevelFloorDb, 6.0f, "units:db",
     "The input as the take detector hears it: its peak, falling over 8 ms."},
};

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

// The ports' values for `status`, in port order.
inline std::array<float, kStatusCount> statusPortValues(const morrowvane::EngineStatus& status) {
    return {static_cast<float>(status.activity), static_cast<float>(status.takeSeconds),
            static_cast<float>(status.loopSeconds), static_cast<float>(status.loopPosition),
            decibels(status.inputLevel)};
}

}  // namespace lv2layer
