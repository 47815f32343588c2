// The library's only export, and the one file of the LV2 layer that names
// the effect it ships.
#include <cstdint>

#include "engine/controls.h"
#include "engine/engine_status.h"
#include "engine/morrowvane.h"
#include "lv2/descriptor.h"
#include "lv2/effect.h"
#include "lv2/port_layout.h"

namespace lv2layer {

namespace {

StatusValues statusOf(const zrn::Plugin& plugin) {
    return statusPortValues(morrowvane::statusOf(static_cast<const morrowvane::Morrowvane&>(plugin)));
}

}  // namespace

Effect makeEffect() {
    return {std::make_unique<morrowvane::Morrowvane>(), statusOf,
            unchangedControls<static_cast<std::size_t>(morrowvane::kParameterCount)>};
}

}  // namespace lv2layer

extern "C" __attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(std::uint32_t index) {
    return index == 0 ? &lv2layer::kDescriptor : nullptr;
}
