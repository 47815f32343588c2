/*
 * Sets up the effect's identity, parameters and factory programs on construction; on destruction
 * releases the rings and stops the event log.
 */
#include "engine/morrowvane.h"

#include <iterator>

#include "engine/controls.h"
#include "framework/four_cc.h"

namespace morrowvane {

Morrowvane::Morrowvane() {
    effectName = morrowvane::kEffectName;
    vendorName = morrowvane::kVendorName;
    uniqueId = zrn::fourCC('T', 'q', '7', 's');
    version = morrowvane::kVersion;
    // Added in ascending index order from 0, so parameters are registered in the order of their
    // ParameterIndex values.
    for (int i = 0; i < morrowvane::kParameterCount; ++i)
        addParameter(morrowvane::makeParameter(static_cast<morrowvane::ParameterIndex>(i)));
    for (const morrowvane::FactoryProgram& program : morrowvane::kFactoryPrograms)
        addProgram(program.name, {std::begin(program.values), std::end(program.values)});
}

Morrowvane::~Morrowvane() {
    releaseRings();
    events.debugLog.stop();
}

}  // namespace morrowvane
