// What the host sees of Morrowvane before any audio runs: identity, the eight
// parameters in host index order (saved automation refers to this order, so it
// never changes) and their label lists.
#pragma once

#include <cstddef>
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

// One parameter as declared: what the host sees of it and the setting it fills.
// A continuous parameter has no choices; a choice parameter's range is its
// label list.
struct ParameterDeclaration {
    ParameterIndex index;
    const char* id;  // key in saved state: never renamed
    const char* name;
    const char* unit;
    float minValue;
    float maxValue;
    const Choice* choices;
    std::size_t choiceCount;
    float Settings::*setting;
};

constexpr ParameterDeclaration continuous(ParameterIndex index, const char* id, const char* name,
                                          const char* unit, float minValue, float maxValue,
                                          float Settings::*setting) {
    return {index, id, name, unit, minValue, maxValue, nullptr, 0, setting};
}

template <std::size_t N>
constexpr ParameterDeclaration choice(ParameterIndex index, const char* id, const char* name,
                                      const Choice (&table)[N], float Settings::*setting) {
    return {index, id, name, "", 0.0f, static_cast<float>(N - 1), table, N, setting};
}

// Every parameter, in host index order; the descriptors, the factory programs
// and the tests walk this table.
inline constexpr ParameterDeclaration kParameterTable[kParameterCount] = {
    continuous(kHostSlot, "output", "Host Slot", "%", 0.0f, 100.0f, &Settings::hostSlot),
    choice(kTime, "time", "Time", kTimeChoices, &Settings::time),
    choice(kGate, "gate", "Gate", kGateChoices, &Settings::gate),
    continuous(kDryWet, "mix", "Dry/Wet", "%", 0.0f, 100.0f, &Settings::dryWet),
    continuous(kPitch, "pitch", "Pitch", "st", -12.0f, 12.0f, &Settings::pitch),
    continuous(kGrain, "grain", "Grain", "ms", 10.0f, 180.0f, &Settings::grain),
    continuous(kLfo, "lfo", "LFO", "%", 0.0f, 100.0f, &Settings::lfo),
    choice(kGrabDivision, "grab", "Grab Division", kGrabChoices, &Settings::grab),
};

// Each row stands at its own index and fills a setting no other row fills.
constexpr bool tableFollowsTheIndices() {
    for (std::int32_t i = 0; i < kParameterCount; ++i) {
        if (kParameterTable[i].index != i) return false;
        for (std::int32_t j = 0; j < i; ++j)
            if (kParameterTable[i].setting == kParameterTable[j].setting) return false;
    }
    return true;
}
static_assert(tableFollowsTheIndices());

// Descriptors in host index order, built fresh for each effect's constructor.
zrn::Parameter makeParameter(ParameterIndex index);

// A factory preset as the constructor registers it.
struct FactoryProgram {
    const char* name;  // at most 24 characters, the host's limit
    float values[kParameterCount];  // in parameter index order

    constexpr FactoryProgram(const char* name, Settings s) : name(name), values{} {
        for (const ParameterDeclaration& p : kParameterTable) values[p.index] = s.*p.setting;
    }
};

inline constexpr int kFactoryProgramCount = 3;
extern const FactoryProgram kFactoryPrograms[kFactoryProgramCount];

}  // namespace morrowvane
