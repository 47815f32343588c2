#include "engine/controls.h"

#include <utility>

namespace morrowvane {

namespace {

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

}  // namespace

zrn::Parameter makeParameter(ParameterIndex index) {
    switch (index) {
        case kHostSlot:
            return continuous("output", "Host Slot", "%", 0.0f, 100.0f, 100.0f);
        case kTime:
            return zrn::makeChoiceParameter(
                "time", "Time",
                {"Release", "1/16", "1/8", "1/4", "1/2", "1 bar", "2 bars", "4 bars", "8 bars",
                 "16 bars", "32 bars", "64 bars", "128 bars"},
                kTimeRelease);
        case kGate:
            return zrn::makeChoiceParameter("gate", "Gate", {"Off", "1/4", "1/8", "1/16", "1/32"}, 0);
        case kDryWet:
            return continuous("mix", "Dry/Wet", "%", 0.0f, 100.0f, 0.0f);
        case kPitch:
            return continuous("pitch", "Pitch", "st", -12.0f, 12.0f, 0.0f);
        case kGrain:
            return continuous("grain", "Grain", "ms", 10.0f, 180.0f, 10.0f);
        case kLfo:
            return continuous("lfo", "LFO", "%", 0.0f, 100.0f, 0.0f);
        case kGrabDivision:
            return zrn::makeChoiceParameter(
                "grab", "Grab Division",
                {"1/64", "1/32", "1/16", "1/8", "1/4", "1/2", "1 bar", "2 bars", "4 bars", "8 bars",
                 "16 bars", "Full"},
                kGrabFull);
        case kParameterCount:
            break;
    }
    return {};
}

// Program 0 holds exactly the parameter defaults.
const FactoryProgram kFactoryPrograms[kFactoryProgramCount] = {
    //                   Host Slot Time Gate Dry/Wet Pitch Grain LFO Grab
    {"Live Ready",     {100.0f, 0.0f, 0.0f, 0.0f, 0.0f, 10.0f, 0.0f, 11.0f}},
    {"Slow Break",     {100.0f, 6.0f, 0.0f, 0.0f, 0.0f, 110.0f, 12.0f, 6.0f}},
    {"Chopped Octave", {100.0f, 5.0f, 3.0f, 0.0f, -12.0f, 45.0f, 20.0f, 6.0f}},
};

}  // namespace morrowvane
