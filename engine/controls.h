// What the host sees of Morrowvane before any audio runs: identity, the eight
// parameters in host index order (saved automation refers to this order, so it
// never changes) and their label lists.
#pragma once

#include <cstdint>

#include "engine/choices.h"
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

// Descriptors in host index order, built fresh for each effect's constructor.
zrn::Parameter makeParameter(ParameterIndex index);

// Plain values of every parameter by name; as constructed, the defaults.
struct Settings {
    float hostSlot = 100.0f;
    float time = kTimeRelease;
    float gate = kGateOff;
    float dryWet = 0.0f;
    float pitch = 0.0f;
    float grain = 10.0f;
    float lfo = 0.0f;
    float grab = kGrabFull;
};

// A factory preset as the constructor registers it.
struct FactoryProgram {
    const char* name;  // at most 24 characters, the host's limit
    float values[kParameterCount];  // in parameter index order

    constexpr FactoryProgram(const char* name, Settings s)
        : name(name),
          values{s.hostSlot, s.time, s.gate, s.dryWet, s.pitch, s.grain, s.lfo, s.grab} {}
};

inline constexpr int kFactoryProgramCount = 3;
extern const FactoryProgram kFactoryPrograms[kFactoryProgramCount];

}  // namespace morrowvane
