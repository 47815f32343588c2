/*
 * Ties the host's ports to the framework's plug-in and runs it block by block. connect only stores
 * pointers; run reads through them, applying changed controls, opening the block in the transport
 * reader, processing the audio with the instance itself as block host, then closing the block and
 * writing the status ports. polled_ and lastSeen_ let an unchanged block skip the parameter pass:
 * each polled entry points at a connected port or at its own last seen value, so the poll needs no
 * null check.
 */
#include "lv2/instance.h"

#include <climits>
#include <stdexcept>
#include <utility>

#include <lv2/atom/atom.h>

#include "lv2/identity.h"

namespace lv2layer {

namespace {

std::uint32_t controlCountOf(const zrn::Plugin& plugin) {
    // The control arrays are indexed by parameter number, so a plug-in with more than
    // kMaxControls, 16, is refused during construction.
    if (static_cast<std::size_t>(plugin.parameterCount()) > kMaxControls)
        throw std::length_error("more parameters than control ports");
    return static_cast<std::uint32_t>(plugin.parameterCount());
}

}  // namespace

Instance::Instance(Effect effect, double sampleRate, const LV2_URID_Map* map, std::int32_t blockSize)
    : plugin(std::move(effect.plugin)),
      status_(effect.status),
      unchanged_(effect.unchanged),
      controlCount_(controlCountOf(*plugin)),
      transport_(map != nullptr ? TimeUris(*map) : TimeUris()) {
    if (map != nullptr) {
        chunkKey = map->map(map->handle, kChunkKeyUri);
        chunkType = map->map(map->handle, LV2_ATOM__Chunk);
    }
    // A port the host leaves at the default changes nothing.
    for (std::size_t i = 0; i < lastSeen_.size(); ++i) {
        if (i < controlCount_) lastSeen_[i] = plugin->parameters[i].defaultValue;
        // An unconnected control is compared with itself, so it reads as unchanged.
        polled_[i] = &lastSeen_[i];
    }
    plugin->setSampleRate(sampleRate);
    if (blockSize >= 1) plugin->setBlockSize(blockSize);
}

void Instance::connect(std::uint32_t port, void* data) {
    switch (port) {
        case kInputLeft:
        case kInputRight:
            inputs_[port - kInputLeft] = static_cast<const float*>(data);
            return;
        case kOutputLeft:
        case kOutputRight:
            outputs_[port - kOutputLeft] = static_cast<float*>(data);
            return;
        case kTransport:
            transportPort_ = static_cast<const LV2_Atom_Sequence*>(data);
            return;
        default:
            break;
    }
    const std::uint32_t index = port - kFirstParameter;
    // Status ports follow the last parameter: with 10 parameters, controls are ports 5 to 14 and
    // the first status port is 15. Numbers past the last status port are ignored.
    const std::uint32_t firstStatus = kFirstParameter + controlCount_;
    if (port >= kFirstParameter && index < controlCount_) {
        controls_[index] = static_cast<const float*>(data);
        // A disconnected port goes back to polling its last seen value, as the poll reads through
        // every pointer.
        polled_[index] = data != nullptr ? controls_[index] : &lastSeen_[index];
    } else if (port >= firstStatus && port - firstStatus < statusPorts_.size()) {
        statusPorts_[port - firstStatus] = static_cast<float*>(data);
    }
}

void Instance::activate() {
    plugin->resume();
    transport_.forget();
}

void Instance::applyControls() {
    // Most blocks change nothing; a NaN seen last sends the block on to the
    // full pass, which alone decides what is applied.
    if (!unchanged_(polled_.data(), lastSeen_.data())) applyChangedControls();
}

void Instance::applyChangedControls() {
    for (std::size_t i = 0; i < controlCount_; ++i) {
        if (controls_[i] == nullptr) continue;
        const float value = *controls_[i];
        // A NaN the host writes counts as a change that setPlainValue refuses.
        if (value == lastSeen_[i]) continue;
        // Remembered before it is applied, so a number is passed on once and not again in each
        // block while the port holds it.
        lastSeen_[i] = value;
        plugin->setPlainValue(static_cast<std::int32_t>(i), value);
    }
}

void Instance::writeStatus() {
    const StatusValues values = status_(*plugin);
    for (std::size_t i = 0; i < statusPorts_.size(); ++i)
        if (statusPorts_[i] != nullptr) *statusPorts_[i] = values[i];
}

void Instance::readTransport(zrn::ProcessContext& context) { transport_.fill(context); }

void Instance::run(std::uint32_t frames) {
    // The framework counts frames in a signed 32-bit integer, so a larger count is turned away
    // before the cast. An empty run leaves changed controls for the next block.
    if (frames == 0 || frames > static_cast<std::uint32_t>(INT32_MAX)) return;
    applyControls();
    const auto count = static_cast<std::int32_t>(frames);
    zrn::Plugin& effect = *plugin;
    transport_.beginBlock(transportPort_, frames, effect.sampleRate);
    // The framework treats an input channel only as a source; the cast lets
    // the same block type serve both directions.
    float* inputs[2] = {const_cast<float*>(inputs_[0]), const_cast<float*>(inputs_[1])};
    // The instance is passed as the block host, whose readTransport fills the context from
    // transport_; beginBlock therefore has to come first.
    effect.processBlock(inputs, outputs_, count, *this);
    transport_.endBlock(frames, effect.sampleRate);
    writeStatus();
}

}  // namespace lv2layer
