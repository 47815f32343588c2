/*
 * Builds the host's parameter descriptors and holds the factory presets. makeParameter sends each
 * index to one of two helpers, one for numeric ranges and one for label tables, with defaults
 * taken from Settings. The presets start from the same Settings defaults and override fields by
 * name, finding choice values by label at compile time.
 */
#include "engine/controls.h"

#include <string>
#include <vector>

namespace morrowvane {

namespace {

// Constant-initialised, so descriptors built during another file's static initialisation already
// see the defaults.
const Settings kDefaults;

zrn::Parameter continuous(const char* id, const char* name, const char* unit, float minValue,
                          float maxValue, float defaultValue) {
    zrn::Parameter p;
    p.id = id;
    p.name = name;
    p.unit = unit;
    p.minValue = minValue;
    p.maxValue = maxValue;
    p.defaultValue = defaultValue;
    p.precision = 0;
    return p;
}

template <std::size_t N>
zrn::Parameter choice(const char* id, const char* name, const Choice (&table)[N], float defaultIndex) {
    std::vector<std::string> labels;
    for (const Choice& c : table) labels.emplace_back(c.label);
    // Settings keeps the index as a float; small whole numbers survive the cast exactly, so 11.0f
    // for "Full" gives 11.
    return zrn::makeChoiceParameter(id, name, std::move(labels), static_cast<int>(defaultIndex));
}

}  // namespace

zrn::Parameter makeParameter(ParameterIndex index) {
    const Settings& d = kDefaults;
    switch (index) {
        case kHostSlot:
            return continuous("output", "Host Slot", "%", 0.0f, 100.0f, d.hostSlot);
        case kTime:
            return choice("time", "Time", kTimeChoices, d.time);
        case kGate:
            return choice("gate", "Gate", kGateChoices, d.gate);
        case kDryWet:
            return continuous("mix", "Dry/Wet", "%", 0.0f, 100.0f, d.dryWet);
        case kPitch:
            return continuous("pitch", "Pitch", "st", -12.0f, 12.0f, d.pitch);
        case kGrain:
            return continuous("grain", "Grain", "ms", 10.0f, 180.0f, d.grain);
        case kLfo:
            return continuous("lfo", "LFO", "%", 0.0f, 100.0f, d.lfo);
        case kGrabDivision:
            return choice("grab", "Grab Division", kGrabChoices, d.grab);
        // The count is no parameter: it falls through to an empty descriptor.
        case kParameterCount:
            break;
    }
    return {};
}

// Program 0 holds exactly the parameter defaults.
constexpr FactoryProgram kFactoryPrograms[kFactoryProgramCount] = {
    {"Live Ready", {}},
    {"Slow Break",
     {.time = labelIndex(kTimeChoices, "2 bars"), .grain = 110.0f, .lfo = 12.0f,
      .grab = labelIndex(kGrabChoices, "1 bar")}},
    {"Chopped Octave",
     {.time = labelIndex(kTimeChoices, "1 bar"), .gate = labelIndex(kGateChoices, "1/16"), .pitch = -12.0f,
      .grain = 45.0f, .lfo = 20.0f, .grab = labelIndex(kGrabChoices, "1 bar")}},
};

// A misspelt label gives -1.
constexpr bool everyLabelFound() {
    // Tests just the label-indexed entries, since others may be negative, such as the -12 pitch.
    for (const FactoryProgram& p : kFactoryPrograms)
        if (p.values[kTime] < 0 || p.values[kGate] < 0 || p.values[kGrabDivision] < 0) return false;
    return true;
}
// At run time choiceIndex would clamp -1 to entry 0 unnoticed, so the build stops here.
static_assert(everyLabelFound());

}  // namespace morrowvane
