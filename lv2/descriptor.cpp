// The host's calls into an instance. Nothing
// thrown inside ever unwinds into the host: a failed instantiate answers null,
// and every other call does nothing more.
#include <cstring>
#include <new>

#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include "lv2/descriptor.h"
#include "lv2/effect.h"
#include "lv2/identity.h"
#include "lv2/instance.h"

namespace lv2layer {

namespace {

Instance* instanceOf(LV2_Handle handle) { return static_cast<Instance*>(handle); }

template <typename Body>
void guarded(Body&& body) noexcept {
    try {
        body();
    } catch (...) {
    }
}

// Walks the host's array to its null terminator and returns the data of the first match. Null
// therefore stands both for a feature that is absent and for one offered without data.
const void* featureData(const LV2_Feature* const* features, const char* uri) {
    if (features == nullptr) return nullptr;
    for (const LV2_Feature* const* f = features; *f != nullptr; ++f)
        if ((*f)->URI != nullptr && std::strcmp((*f)->URI, uri) == 0) return (*f)->data;
    return nullptr;
}

// The largest block the host promises, else its usual one; 0 when it says neither.
std::int32_t blockSizeOption(const LV2_Options_Option* options, const LV2_URID_Map& map) {
    if (options == nullptr) return 0;
    // Option keys and types are ids handed out by the host's map, so the URIs are mapped first and
    // the loop compares plain numbers.
    const LV2_URID maxLength = map.map(map.handle, LV2_BUF_SIZE__maxBlockLength);
    const LV2_URID nominalLength = map.map(map.handle, LV2_BUF_SIZE__nominalBlockLength);
    const LV2_URID intType = map.map(map.handle, LV2_ATOM__Int);
    std::int32_t nominal = 0;
    // The list ends at an entry with key 0 and a null value; either one alone does not end it.
    for (const LV2_Options_Option* o = options; o->key != 0 || o->value != nullptr; ++o) {
        // Type and size are checked before the value is read as a 32-bit integer; an entry that
        // does not fit is skipped and the search goes on.
        if (o->type != intType || o->size != sizeof(std::int32_t) || o->value == nullptr) continue;
        const std::int32_t value = *static_cast<const std::int32_t*>(o->value);
        if (value < 1) continue;
        // The maximum wins wherever it stands in the list: with a nominal 256 first and a maximum
        // 1024 after it, 256 is remembered and 1024 is returned.
        if (o->key == maxLength) return value;
        if (o->key == nominalLength) nominal = value;
    }
    return nominal;
}

// The description requires urid:map, and a host that reads it gives one; a
// host that offers nothing (lv2apply) still gets a working effect, with no
// transport, no options and no state (see Instance).
LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char*,
                       const LV2_Feature* const* features) noexcept {
    // Written as a negation so that NaN, which fails the comparison, is refused together with zero
    // and negative rates.
    if (!(sampleRate > 0.0)) return nullptr;
    const auto* map = static_cast<const LV2_URID_Map*>(featureData(features, LV2_URID__map));
    // A map without its function counts as no map, so the code below has a single pointer to test.
    if (map != nullptr && map->map == nullptr) map = nullptr;
    const auto* options = static_cast<const LV2_Options_Option*>(featureData(features, LV2_OPTIONS__options));
    try {
        // Without a map the option keys cannot be told apart, so the block size is passed as 0,
        // which the constructor takes as not given.
        return new Instance(makeEffect(), sampleRate, map, map != nullptr ? blockSizeOption(options, *map) : 0);
    } catch (...) {
        return nullptr;
    }
}

void connectPort(LV2_Handle handle, std::uint32_t port, void* data) noexcept {
    instanceOf(handle)->connect(port, data);
}

void activate(LV2_Handle handle) noexcept {
    guarded([&] { instanceOf(handle)->activate(); });
}

void run(LV2_Handle handle, std::uint32_t frames) noexcept {
    guarded([&] { instanceOf(handle)->run(frames); });
}

void deactivate(LV2_Handle) noexcept {}

void cleanup(LV2_Handle handle) noexcept { delete instanceOf(handle); }

// Hands the plug-in's chunk to the host as one property under chunkKey. The status from store is
// returned as it is, so a failure on the host's side reaches the host again.
LV2_State_Status save(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, std::uint32_t,
                      const LV2_Feature* const*) noexcept {
    Instance* instance = instanceOf(handle);
    if (!instance->hasUris()) return LV2_STATE_ERR_NO_FEATURE;
    try {
        const std::vector<std::uint8_t>& chunk = instance->plugin->writeStateChunk();
        return store(state, instance->chunkKey, chunk.data(), chunk.size(), instance->chunkType,
                     LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    } catch (...) {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

// The reverse of save: asks for the same key and passes the bytes to the plug-in only if something
// came back and its type is the one save writes. The returned flags are not looked at.
LV2_State_Status restore(LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state,
                         std::uint32_t, const LV2_Feature* const*) noexcept {
    Instance* instance = instanceOf(handle);
    if (!instance->hasUris()) return LV2_STATE_ERR_NO_FEATURE;
    std::size_t size = 0;
    std::uint32_t type = 0;
    std::uint32_t flags = 0;
    const void* data = retrieve(state, instance->chunkKey, &size, &type, &flags);
    if (data == nullptr) return LV2_STATE_ERR_NO_PROPERTY;
    if (type != instance->chunkType) return LV2_STATE_ERR_BAD_TYPE;
    try {
        // A chunk the plug-in refuses and an exception while reading it give the host the same
        // answer.
        return instance->plugin->readStateChunk(data, static_cast<std::int64_t>(size)) ? LV2_STATE_SUCCESS
                                                                                       : LV2_STATE_ERR_UNKNOWN;
    } catch (...) {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

const LV2_State_Interface kStateInterface = {save, restore};

// Compares the text, not the pointer, since the host passes its own copy of the URI.
const void* extensionData(const char* uri) noexcept {
    if (uri != nullptr && std::strcmp(uri, LV2_STATE__interface) == 0) return &kStateInterface;
    return nullptr;
}

}  // namespace

// The entries follow the field order of LV2_Descriptor. Save and restore are not among them; a
// host reaches them through extensionData.
const LV2_Descriptor kDescriptor = {
    kPluginUri, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData,
};

}  // namespace lv2layer
