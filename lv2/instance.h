// One LV2 instance: the effect, the ports the host connected, and what the
// layer keeps between blocks (the last value seen on each control port, the
// transport). After each block it writes the output ports that show what the
// effect is doing. The host calls in through the descriptor (descriptor.cpp).
#pragma once

#include <array>
#include <cstdint>

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include "framework/block_host.h"
#include "framework/plugin.h"
#include "lv2/effect.h"
#include "lv2/status_ports.h"
#include "lv2/transport.h"

namespace lv2layer {

class Instance final : public zrn::BlockHost {
public:
    // Host thread of instantiate; throws when memory runs out. Without a map
    // (null) no URI has an id: the atom input is never read, so every block
    // runs as a VST block does when the host has no time info, and the state
    // has no key to be saved under. Throws when the effect has more
    // parameters than there are control ports.
    Instance(Effect effect, double sampleRate, const LV2_URID_Map* map, std::int32_t blockSize);
    Instance(const Instance&) = delete;  // polled_ points into the instance
    Instance& operator=(const Instance&) = delete;

    void connect(std::uint32_t port, void* data);
    void activate();
    // Audio thread.
    void run(std::uint32_t frames);

    void readTransport(zrn::ProcessContext& context) override;
    // LV2 ports here carry no MIDI out; nothing the effect queues leaves.
    void sendMidi(const zrn::MidiEvent*, std::int32_t) override {}

    bool hasUris() const { return chunkKey != 0; }

    const std::unique_ptr<zrn::Plugin> plugin;
    LV2_URID chunkKey = 0;  // 0 without a map
    LV2_URID chunkType = 0;

private:
    // Applies each control port whose value the host changed since the last block.
    void applyControls();
    [[gnu::noinline]] void applyChangedControls();
    // What the effect is doing after the block, onto the connected output ports.
    void writeStatus();

    StatusValues (*const status_)(const zrn::Plugin&);
    const ControlPoll unchanged_;
    // The effect's parameters, from the first control port; the status
    // ports follow them.
    const std::uint32_t controlCount_;
    const float* inputs_[2] = {};
    float* outputs_[2] = {};
    const LV2_Atom_Sequence* transportPort_ = nullptr;
    // In the instance, at a capacity fixed at compile time, so that the poll
    // each block reads the cells in place of reloading them through a vector.
    std::array<const float*, kMaxControls> controls_{};
    std::array<float, kMaxControls> lastSeen_{};
    // Each port's cell, or its own last value while unconnected or beyond the
    // effect's parameters: read without a test for null when the block looks
    // for any change at all.
    std::array<const float*, kMaxControls> polled_{};
    std::array<float*, kStatusCount> statusPorts_{};
    Transport transport_;
};

}  // namespace lv2layer
