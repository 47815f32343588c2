// An LV2 plug-in loaded through lilv: the second format this host drives. It
// gives the instance what a host on a board gives: urid:map, the block size
// as an option, a time:Position per block, control ports in plain units.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hosttool {

struct Lv2ScalePoint {
    float value = 0.0f;
    std::string label;
};

struct Lv2Port {
    enum class Kind { AudioIn, AudioOut, ControlIn, ControlOut, AtomIn, Other };
    Kind kind = Kind::Other;
    std::uint32_t index = 0;
    std::string symbol;
    std::string name;
    float minimum = 0.0f;
    float maximum = 1.0f;
    float defaultValue = 0.0f;
    bool integer = false;
    bool toggled = false;
    std::vector<Lv2ScalePoint> scalePoints;
};

struct Lv2Position {
    double beatsPerMinute = 120.0;
    double speed = 0.0;
    std::int64_t bar = 0;
    double barBeat = 0.0;
    std::int64_t frame = 0;
    int beatUnit = 4;
    double beatsPerBar = 4.0;
};

class Lv2Plugin {
public:
    // Throws HostError(PluginLoad) when no plug-in is found at `target`.
    explicit Lv2Plugin(const std::string& target);
    ~Lv2Plugin();
    Lv2Plugin(const Lv2Plugin&) = delete;
    Lv2Plugin& operator=(const Lv2Plugin&) = delete;

    const std::string& name() const { return name_; }
    const std::string& uri() const { return uri_; }
    const std::vector<Lv2Port>& ports() const { return ports_; }
    const std::vector<std::string>& presets() const { return presetLabels_; }

    // Throws HostError(PluginLoad) when the plug-in refuses to start.
    void instantiate(double sampleRate, int maxBlock);
    // Control inputs by index into ports(); the value reaches the next block.
    void setControl(std::size_t port, float value);
    float control(std::size_t port) const { return controls_[port]; }
    // Throws HostError(Usage) for a label the plug-in does not have.
    void applyPreset(const std::string& label);
    // One block: stereo in and out; the position goes to the atom input.
    void run(const float* const* inputs, float* const* outputs, int frames, const Lv2Position& position);

private:
    struct Lilv;
    std::unique_ptr<Lilv> lilv_;
    std::string name_;
    std::string uri_;
    std::vector<Lv2Port> ports_;
    std::vector<std::string> presetLabels_;
    std::vector<std::string> presetUris_;
    std::vector<float> controls_;
    std::vector<float> silence_;
    std::vector<float> scratch_;
    alignas(8) std::uint8_t sequence_[512] = {};
};

}  // namespace hosttool
