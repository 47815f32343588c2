// The effect an LV2 instance runs, made by the library's one entry file
// (lv2/entry.cpp), so that the layer knows the framework's plug-in alone.
#pragma once

#include <cstddef>
#include <memory>

#include "framework/plugin.h"
#include "lv2/status_ports.h"

namespace lv2layer {

// The most parameters an instance gives control ports to.
inline constexpr std::size_t kMaxControls = 16;

// True when no control port holds a value other than the one seen last: one
// pass without branches, its length fixed at compile time by the entry file
// (unchangedControls<N>), so that most blocks, which change nothing, pay for
// the ports the effect has and no more. A NaN seen last compares unequal.
using ControlPoll = bool (*)(const float* const* polled, const float* lastSeen);

template <std::size_t kControls>
bool unchangedControls(const float* const* polled, const float* lastSeen) {
    static_assert(kControls <= kMaxControls);
    bool unchanged = true;
#pragma GCC unroll 16
    for (std::size_t i = 0; i < kControls; ++i) unchanged &= *polled[i] == lastSeen[i];
    return unchanged;
}

struct Effect {
    std::unique_ptr<zrn::Plugin> plugin;
    // What the effect is doing after a block, in status port order; audio
    // thread, once per block, never allocating.
    StatusValues (*status)(const zrn::Plugin& plugin) = nullptr;
    // Over the effect's parameter count.
    ControlPoll unchanged = nullptr;
};

// Host thread of instantiate; throws when memory runs out.
Effect makeEffect();

}  // namespace lv2layer
