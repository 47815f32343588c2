/*
 * Turns the parameter table into host descriptors and defines the factory presets. Both take their
 * defaults from the initialisers in Settings, so a preset names only what it changes. Choice
 * values are label indices stored as floats, and a compile-time check covers the presets' lookups.
 */
#include "engine/controls.h"

#include <string>
#include <vector>

namespace morrowvane {

namespace {

// Constant initialisers throughout, so it is ready before any dynamic initialisation that calls
// makeParameter.
const Settings kDefaults;

}  // namespace

zrn::Parameter makeParameter(ParameterIndex index) {
    // kParameterCount is itself an enumerator, so an index past the table can arrive; it gets a
    // default-constructed descriptor.
    if (index < 0 || index >= kParameterCount) return {};
    const ParameterDeclaration& d = kParameterTable[index];
    const float defaultValue = kDefaults.*d.setting;
    if (d.choices != nullptr) {
        std::vector<std::string> labels;
        for (std::size_t i = 0; i < d.choiceCount; ++i) labels.emplace_back(d.choices[i].label);
        return zrn::makeChoiceParameter(d.id, d.name, std::move(labels), static_cast<int>(defaultValue));
    }
    zrn::Parameter p;
    p.id = d.id;
    p.name = d.name;
    p.unit = d.unit;
    p.minValue = d.minValue;
    p.maxValue = d.maxValue;
    p.defaultValue = defaultValue;
    p.precision = 0;
    return p;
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
    // Only choice rows are tested, since a continuous value may rightly be negative, such as a
    // pitch of -12.
    for (const FactoryProgram& p : kFactoryPrograms)
        for (const ParameterDeclaration& d : kParameterTable)
            if (d.choices != nullptr && p.values[d.index] < 0) return false;
    return true;
}
static_assert(everyLabelFound());

}  // namespace morrowvane
