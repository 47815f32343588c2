// Where the effect's ports fall and what the status ports say: one control
// port per parameter after the fixed ports of lv2/identity.h, then the status
// ports. Read from the engine's tables, so only the entry file, the Turtle
// writer and what checks them include it.
#pragma once

#include <cstdint>

#include "engine/controls.h"
#include "engine/engine_status.h"
#include "lv2/identity.h"
#include "lv2/status_ports.h"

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
static_assert(kPortCount - kFirstStatus == kStatusCount);

struct StatusPortInfo {
    const char* symbol;
    const char* name;
    float minimum;
    float maximum;
    const char* unit;  // a units: name; null for none
    const char* comment;
};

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

// The ports' values for `status`, in port order.
inline std::array<float, kStatusCount> statusPortValues(const morrowvane::EngineStatus& status) {
    return {static_cast<float>(status.activity), static_cast<float>(status.takeSeconds),
            static_cast<float>(status.loopSeconds), static_cast<float>(status.loopPosition),
            decibels(status.inputLevel)};
}

}  // namespace lv2layer
