// An LV2 plug-in for testing the validator: a stereo gain with a level
// output, a time input, a state of one property and two presets. It aborts on
// whatever LV2 forbids a host (a block before activate, activate twice,
// deactivate before activate, cleanup while active, a block longer than the
// largest announced, a time input that holds no sequence), so that a battery
// that passes it keeps to LV2's rules. PROBE_MODE picks a misbehaviour:
//   nan                    outputs NaN
//   zero-frame-crash       crashes on a block of 0 frames
//   overrun                writes one sample behind the end of each block
//   state-drift            its state counts the frames processed
//   restore-count          its state counts the states it was given
//   leak                   keeps 4 KiB of every instance after cleanup
//   thread-leak            starts a thread at instantiate that never ends
//   hang-on-deactivate     never returns from deactivate
//   one-handle             gives every caller the same instance
//   helper-at-instantiate  forks a helper that lives on, holding whatever
//                          the process had open (its pid goes to PROBE_HELPER)
// The bundle's second plug-in, mono, declares in-place processing broken and
// aborts when its input and output are the same buffer.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include "probe_misbehaviour.h"

namespace {

constexpr const char* kMemoryKey = "urn:morrowvane-test:probe#memory";

using probe::env;

// What "leak" keeps: still reachable, but never given back.
std::vector<std::unique_ptr<char[]>>& kept() {
    static std::vector<std::unique_ptr<char[]>> blocks;
    return blocks;
}

struct Probe {
    std::string mode = env("PROBE_MODE");
    bool stereo = true;
    LV2_URID sequenceType = 0;
    LV2_URID intType = 0;
    LV2_URID memoryKey = 0;
    std::int32_t maxBlock = 0;  // 0: not announced
    bool active = false;
    const float* in[2] = {};
    float* out[2] = {};
    const float* gain = nullptr;
    float* level = nullptr;
    const LV2_Atom_Sequence* time = nullptr;
    std::int32_t memory = 7;
};

Probe* probeOf(LV2_Handle h) { return static_cast<Probe*>(h); }

Probe& sharedProbe() {
    static Probe probe;
    return probe;
}

const void* feature(const LV2_Feature* const* features, const char* uri) {
    for (const LV2_Feature* const* f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp((*f)->URI, uri) == 0) return (*f)->data;
    return nullptr;
}

LV2_Handle instantiate(bool stereo, double rate, const LV2_Feature* const* features) {
    const auto* map = static_cast<const LV2_URID_Map*>(feature(features, LV2_URID__map));
    if (map == nullptr || !(rate > 0.0)) return nullptr;
    Probe* p = env("PROBE_MODE") == "one-handle" ? &sharedProbe() : new Probe;
    p->stereo = stereo;
    p->sequenceType = map->map(map->handle, LV2_ATOM__Sequence);
    p->intType = map->map(map->handle, LV2_ATOM__Int);
    p->memoryKey = map->map(map->handle, kMemoryKey);
    const LV2_URID maxLength = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
    const auto* options = static_cast<const LV2_Options_Option*>(feature(features, LV2_OPTIONS__options));
    for (const LV2_Options_Option* o = options; o != nullptr && o->key != 0; ++o)
        if (o->key == maxLength && o->type == p->intType) p->maxBlock = *static_cast<const std::int32_t*>(o->value);
    if (p->mode == "helper-at-instantiate") probe::forkLingeringHelper();
    if (p->mode == "thread-leak") probe::leaveAThreadRunning();
    return p;
}

LV2_Handle instantiateStereo(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) {
    return instantiate(true, rate, features);
}

LV2_Handle instantiateMono(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) {
    return instantiate(false, rate, features);
}

void connect(LV2_Handle h, std::uint32_t port, void* data) {
    Probe* p = probeOf(h);
    if (!p->stereo) {
        if (port == 0) p->in[0] = static_cast<const float*>(data);
        else if (port == 1) p->out[0] = static_cast<float*>(data);
        return;
    }
    switch (port) {
        case 0: case 1: p->in[port] = static_cast<const float*>(data); break;
        case 2: case 3: p->out[port - 2] = static_cast<float*>(data); break;
        case 4: p->gain = static_cast<const float*>(data); break;
        case 5: p->level = static_cast<float*>(data); break;
        case 6: p->time = static_cast<const LV2_Atom_Sequence*>(data); break;
        default: std::abort();
    }
}

void activate(LV2_Handle h) {
    Probe* p = probeOf(h);
    if (p->active) std::abort();
    p->active = true;
}

void run(LV2_Handle h, std::uint32_t frames) {
    Probe* p = probeOf(h);
    if (!p->active || (p->maxBlock > 0 && frames > static_cast<std::uint32_t>(p->maxBlock))) std::abort();
    if (frames == 0 && p->mode == "zero-frame-crash") std::raise(SIGSEGV);
    const int channels = p->stereo ? 2 : 1;
    if (!p->stereo && p->in[0] == p->out[0]) std::abort();
    if (p->stereo && (p->time == nullptr || p->time->atom.type != p->sequenceType)) std::abort();
    const float gain = p->stereo ? *p->gain : 1.0f;
    float peak = 0.0f;
    for (int c = 0; c < channels; ++c) {
        for (std::uint32_t i = 0; i < frames; ++i) {
            const float v = p->mode == "nan" ? std::numeric_limits<float>::quiet_NaN() : p->in[c][i] * gain;
            p->out[c][i] = v;
            peak = std::fmax(peak, std::fabs(v));
        }
        if (p->mode == "overrun") p->out[c][frames] = 0.0f;
    }
    if (p->level != nullptr) *p->level = peak;
    if (p->mode == "state-drift") p->memory += static_cast<std::int32_t>(frames);
}

void deactivate(LV2_Handle h) {
    Probe* p = probeOf(h);
    if (!p->active) std::abort();
    if (p->mode == "hang-on-deactivate") std::this_thread::sleep_for(std::chrono::hours(24));
    p->active = false;
}

void cleanup(LV2_Handle h) {
    Probe* p = probeOf(h);
    if (p->active) std::abort();
    if (p->mode == "leak") kept().emplace_back(new char[4096]);
    if (p != &sharedProbe()) delete p;
}

LV2_State_Status save(LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle state, std::uint32_t,
                      const LV2_Feature* const*) {
    Probe* p = probeOf(h);
    const std::int32_t memory = p->memory;
    return store(state, p->memoryKey, &memory, sizeof memory, p->intType, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status restore(LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state, std::uint32_t,
                         const LV2_Feature* const*) {
    Probe* p = probeOf(h);
    std::size_t size = 0;
    std::uint32_t type = 0, flags = 0;
    const void* value = retrieve(state, p->memoryKey, &size, &type, &flags);
    if (value == nullptr || size != sizeof(std::int32_t) || type != p->intType) return LV2_STATE_ERR_BAD_TYPE;
    std::memcpy(&p->memory, value, sizeof p->memory);
    if (p->mode == "restore-count") ++p->memory;
    return LV2_STATE_SUCCESS;
}

const LV2_State_Interface kState = {save, restore};

const void* extensionData(const char* uri) {
    return std::strcmp(uri, LV2_STATE__interface) == 0 ? &kState : nullptr;
}

const void* noExtensionData(const char*) { return nullptr; }

const LV2_Descriptor kDescriptors[] = {
    {"urn:morrowvane-test:probe", instantiateStereo, connect, activate, run, deactivate, cleanup, extensionData},
    {"urn:morrowvane-test:probe-apart", instantiateMono, connect, activate, run, deactivate, cleanup,
     noExtensionData},
};

}  // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index) {
    return index < 2 ? &kDescriptors[index] : nullptr;
}
