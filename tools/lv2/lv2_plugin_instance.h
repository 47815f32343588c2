// An LV2 plug-in behind the call-by-call instance the checks drive. The
// world, the plug-in's description and its library are loaded once per check
// (the source); each instance is instantiated when it first needs to be, at
// the rate set by then, and again at a new rate, carrying its state and its
// controls over, as a host does (LV2 fixes the rate at instantiation).
// Suspend and resume are deactivate and activate; LV2 forbids running an
// instance never activated and repeating either switch, so the instance
// says so and the checks keep to it. Every port is connected: the audio ports
// to the check's buffers, the control ports to cells of the host's, a time
// position into the first atom input, room for what an atom output sends.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/core/plugin_instance.h"
#include "tools/lv2/lv2_plugin.h"

namespace hosttool {

class Lv2PluginSource;

class Lv2PluginInstance final : public PluginInstance {
public:
    explicit Lv2PluginInstance(Lv2PluginSource& source);
    ~Lv2PluginInstance() override;

    std::string name() override;
    std::string identifier() override;
    // Instantiates the instance when it is not yet.
    const void* handle() override;
    int numInputs() const override;
    int numOutputs() const override;
    int numParameters() const override;
    float parameter(int index) override;
    void setParameter(int index, float value) override;
    int numPrograms() const override;
    void selectProgram(int index) override;
    bool keepsState() const override;
    bool allowsUnresumedCalls() const override { return false; }
    bool allowsRepeatedSwitches() const override { return false; }
    bool processesInPlace() const override;

    void open() override {}
    void setSampleRate(double rate) override;
    void setBlockSize(int frames) override { blockSize_ = frames; }
    void mains(bool on) override;
    void resume() override { mains(true); }
    void suspend() override { mains(false); }
    void process(float** inputs, float** outputs, int frames, const BlockTime& time) override;
    std::vector<std::uint8_t> saveState(bool bank) override;
    void restoreState(const std::vector<std::uint8_t>& state, bool bank) override;
    void close() override;

private:
    struct Live;
    void instantiate();
    void writePosition(const BlockTime& time);
    std::vector<std::uint8_t> saveProperties();
    void restoreProperties(const std::uint8_t* data, std::size_t size);

    Lv2PluginSource& source_;
    std::unique_ptr<Live> live_;
    double rate_ = 44100.0;
    int blockSize_ = 512;
    bool active_ = false;
    std::vector<float> controls_;  // a cell per port, whatever its kind
};

class Lv2PluginSource final : public PluginSource {
public:
    // Throws HostError(PluginLoad) when `target` names no plug-in lilv finds.
    explicit Lv2PluginSource(const std::string& target);
    ~Lv2PluginSource() override;
    PluginFormat format() const override { return PluginFormat::Lv2; }
    std::unique_ptr<PluginInstance> create() override;

    const std::string& name() const { return name_; }
    const std::string& uri() const { return uri_; }
    const std::vector<Lv2Port>& ports() const { return ports_; }
    // Control inputs, by index into ports().
    const std::vector<std::size_t>& controls() const { return controls_; }
    const std::vector<std::string>& presets() const { return presets_; }
    bool hasStateInterface() const { return hasState_; }
    bool inPlaceBroken() const { return inPlaceBroken_; }

private:
    friend class Lv2PluginInstance;
    struct World;
    std::unique_ptr<World> world_;
    std::string name_;
    std::string uri_;
    std::vector<Lv2Port> ports_;
    std::vector<std::size_t> controls_;
    std::vector<std::string> presets_;  // URIs
    bool hasState_ = false;
    bool inPlaceBroken_ = false;
};

}  // namespace hosttool
