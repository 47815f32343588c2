// The tool's transport record as VST 2.4 time information.
#pragma once

#include "tools/core/transport.h"
#include "vst2/vst2.h"

namespace hosttool {

VstTimeInfo vstTimeInfo(const TransportState& state);

}  // namespace hosttool
