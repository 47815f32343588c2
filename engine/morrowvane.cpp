#include "engine/morrowvane.h"

#include "engine/controls.h"

Morrowvane::Morrowvane() {
    effectName = morrowvane::kEffectName;
    vendorName = morrowvane::kVendorName;
    uniqueId = vstFourCC('T', 'q', '7', 's');
    version = morrowvane::kVersion;
    for (int i = 0; i < morrowvane::kParameterCount; ++i)
        addParameter(morrowvane::makeParameter(static_cast<morrowvane::ParameterIndex>(i)));
}

Morrowvane::~Morrowvane() = default;

// The outputs keep what the process entry prepared: silence, or the input for
// in-place buffers.
void Morrowvane::process(ProcessContext&) {}
