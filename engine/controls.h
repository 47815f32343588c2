// What the host sees of Morrowvane before any audio runs: identity, the eight
// parameters in host index order (saved automation refers to this order, so it
// never changes) and their label lists.
#pragma once

#include <cstdint>

#include "framework/parameter.h"

namespace morrowvane {

inline constexpr const char* kEffectName = "Morrowvane";
inline constexpr const char* kVendorName = "Fernwhistle";
inline constexpr std::int32_t kVersion = 1600;

enum ParameterIndex : std::int32_t {
    kHostSlot = 0,  // listed, automated and saved, but never read by the engine
    kTime = 1,
    kGate = 2,
    kDryWet = 3,  // listed, automated and saved, but never read by the engine
    kPitch = 4,
    kGrain = 5,
    kLfo = 6,
    kGrabDivision = 7,
    kParameterCount = 8,
};

// Index of the "Time" label that releases instead of arming.
inline constexpr std::int32_t kTimeRelease = 0;
// Index of the "Grab Division" label that grabs the whole take.
inline constexpr std::int32_t kGrabFull = 11;

// Descriptors in host index order, built fresh for each effect's constructor.
zrn::Parameter makeParameter(ParameterIndex index);

// A factory preset as the constructor registers it: plain values in parameter
// index order.
struct FactoryProgram {
    const char* name;  // at most 24 characters, the host's limit
    float values[kParameterCount];
};

inline constexpr int kFactoryProgramCount = 3;
extern const FactoryProgram kFactoryPrograms[kFactoryProgramCount];

}  // namespace morrowvane
