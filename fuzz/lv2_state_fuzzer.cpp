// The LV2 state restore on arbitrary bytes, as a host hands over a saved
// project: through the descriptor and the state interface, the restore
// answers success or refusal and nothing else, and an accepted state saved
// and restored again saves the same bytes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include "fuzz/lv2_uri_map.h"

extern "C" const LV2_Descriptor* lv2_descriptor(std::uint32_t index);

namespace {

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "violated: %s\n", what);
    std::abort();
}

LV2_URID_Map& map = fuzz::lv2UriMap();

struct Stored {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::vector<std::uint8_t> saved;
};

const void* retrieve(LV2_State_Handle handle, std::uint32_t, std::size_t* size, std::uint32_t* type,
                     std::uint32_t* flags) {
    const auto* s = static_cast<const Stored*>(handle);
    *size = s->size;
    *type = map.map(nullptr, LV2_ATOM__Chunk);
    *flags = LV2_STATE_IS_POD;
    return s->data;
}

LV2_State_Status store(LV2_State_Handle handle, std::uint32_t, const void* value, std::size_t size, std::uint32_t,
                       std::uint32_t) {
    auto* s = static_cast<Stored*>(handle);
    const auto* bytes = static_cast<const std::uint8_t*>(value);
    s->saved.assign(bytes, bytes + size);
    return LV2_STATE_SUCCESS;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const LV2_Descriptor* descriptor = lv2_descriptor(0);
    const LV2_Feature mapFeature{LV2_URID__map, &map};
    const LV2_Feature* features[] = {&mapFeature, nullptr};
    LV2_Handle instance = descriptor->instantiate(descriptor, 48000.0, "/tmp/", features);
    require(instance != nullptr, "the descriptor made an instance");
    const auto* state = static_cast<const LV2_State_Interface*>(descriptor->extension_data(LV2_STATE__interface));
    require(state != nullptr, "the state interface is offered");

    // An exact-size copy, so that any read past the end is caught.
    const std::vector<std::uint8_t> chunk(data, data + size);
    Stored input;
    input.data = chunk.data();
    input.size = chunk.size();
    const LV2_State_Status restored = state->restore(instance, retrieve, &input, 0, nullptr);
    // No bytes at all come back from the host as no value: no saved chunk.
    const LV2_State_Status refused = input.data == nullptr ? LV2_STATE_ERR_NO_PROPERTY : LV2_STATE_ERR_UNKNOWN;
    require(restored == LV2_STATE_SUCCESS || restored == refused, "restore accepts or refuses");

    if (restored == LV2_STATE_SUCCESS) {
        Stored first;
        require(state->save(instance, store, &first, 0, nullptr) == LV2_STATE_SUCCESS, "the state can be saved");
        Stored again;
        again.data = first.saved.data();
        again.size = first.saved.size();
        require(state->restore(instance, retrieve, &again, 0, nullptr) == LV2_STATE_SUCCESS,
                "a saved state is accepted");
        Stored second;
        require(state->save(instance, store, &second, 0, nullptr) == LV2_STATE_SUCCESS, "saved again");
        require(second.saved == first.saved, "a saved and restored state saves the same bytes");
    }
    descriptor->cleanup(instance);
    return 0;
}
