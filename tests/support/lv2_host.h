// The built LV2 bundle loaded through lilv, one instance driven block by block
// as an LV2 host drives it: control ports, a transport port that carries a
// time:Position when one is given, and stereo audio.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/urid/urid.h>

namespace testing_host {

// Process-wide URI ids, as a host keeps them.
LV2_URID_Map& urisMap();
LV2_URID_Unmap& urisUnmap();

// The transport a host sends: as LV2 does, in bars and beats of a bar.
struct TimePosition {
    double beatsPerMinute = 120.0;
    double speed = 1.0;
    std::int64_t bar = 0;
    double barBeat = 0.0;
    double frame = 0.0;
};

class Lv2World {
public:
    explicit Lv2World(const char* bundle = MORROWVANE_LV2_BUNDLE);
    ~Lv2World();
    Lv2World(const Lv2World&) = delete;
    Lv2World& operator=(const Lv2World&) = delete;

    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;  // null when the bundle does not describe it
    LilvNode* uri(const char* text) const { return lilv_new_uri(world, text); }
};

// What the host offers at instantiation: the URI map and the block size
// option, or nothing at all, as lv2apply does.
enum class HostFeatures { MapAndOptions, None };

class Lv2Instance {
public:
    Lv2Instance(const Lv2World& world, double sampleRate, std::int32_t maxBlock,
                HostFeatures offered = HostFeatures::MapAndOptions);
    ~Lv2Instance();
    Lv2Instance(const Lv2Instance&) = delete;
    Lv2Instance& operator=(const Lv2Instance&) = delete;

    bool created() const { return instance_ != nullptr; }
    LilvInstance* instance() const { return instance_; }

    // Control port values by port index; written to the port before the next block.
    std::vector<float> controls;
    void setControl(std::uint32_t port, float value) { controls.at(port) = value; }
    // Index of the port with this symbol, or -1.
    int portIndex(const char* symbol) const;

    // One block: `input` on both channels; the position sent at its first frame.
    void run(const std::vector<float>& input, const std::optional<TimePosition>& position = std::nullopt);
    // What the output buffers hold before each block, as the host left them.
    float outputFill = 0.0f;
    // Where the atom sequence starts past an 8-byte boundary: 0, or 4 as
    // Ardour places it (every LV2 buffer is only promised 4-byte alignment).
    std::size_t sequenceOffset = 0;
    // Called in place of lilv's run when set, to wrap the audio-thread call.
    void (*runner)(LilvInstance* instance, std::uint32_t frames) = nullptr;
    const std::vector<float>& left() const { return left_; }
    const std::vector<float>& right() const { return right_; }

    // The instance's state with its port values, as lilv saves it.
    LilvState* saveState() const;
    // Applies a saved state or preset: port values first, then the plug-in's own.
    void restoreState(const LilvState* state);

private:
    const Lv2World& world_;
    LilvInstance* instance_ = nullptr;
    std::vector<float> left_, right_, in_;
    alignas(8) std::uint8_t sequence_[4096] = {};
    LV2_Atom_Forge forge_{};
    std::uint32_t transportPort_ = 0;
};

}  // namespace testing_host
