// The plug-in's one LV2 descriptor: the host's calls into an instance, each
// making its effect with makeEffect (lv2/effect.h).
#pragma once

#include <lv2/core/lv2.h>

namespace lv2layer {

extern const LV2_Descriptor kDescriptor;

}  // namespace lv2layer
