// A VST 2.4 effect behind the call-by-call instance the checks drive: each
// call is the dispatcher opcode hosts send for it, and the host callback
// answers the effect's time requests with the block's time.
#pragma once

#include <memory>
#include <string>

#include "tools/core/plugin_instance.h"
#include "tools/vst/host_callback.h"
#include "tools/vst/plugin_library.h"

namespace hosttool {

class VstPluginInstance final : public PluginInstance {
public:
    // Calls the entry point; the effect is not yet opened.
    VstPluginInstance(const PluginLibrary& library, HostCallback& host);

    // The effect record, for what only VST has (opcodes, texts, chunks).
    Plugin& record() { return *plugin_; }

    std::string name() override { return plugin_->text(effGetEffectName); }
    std::string identifier() override;
    const void* handle() override { return plugin_->effect(); }
    int numInputs() const override { return plugin_->numInputs(); }
    int numOutputs() const override { return plugin_->numOutputs(); }
    int numParameters() const override { return plugin_->numParams(); }
    float parameter(int index) override { return plugin_->parameter(index); }
    void setParameter(int index, float value) override { plugin_->setParameter(index, value); }
    int numPrograms() const override { return plugin_->numPrograms(); }
    void selectProgram(int index) override { plugin_->setProgram(index); }
    bool keepsState() const override { return plugin_->usesChunks(); }
    bool allowsUnresumedCalls() const override { return true; }
    bool allowsRepeatedSwitches() const override { return true; }
    bool processesInPlace() const override { return true; }

    void open() override;
    void setSampleRate(double rate) override;
    void setBlockSize(int frames) override;
    void mains(bool on) override;
    void resume() override;
    void suspend() override;
    void process(float** inputs, float** outputs, int frames, const BlockTime& time) override;
    std::vector<std::uint8_t> saveState(bool bank) override;
    void restoreState(const std::vector<std::uint8_t>& state, bool bank) override;
    void close() override;

private:
    HostCallback& host_;
    std::unique_ptr<Plugin> plugin_;
};

// The library opened once for a check, with the host callback its effects call.
class VstPluginSource final : public PluginSource {
public:
    explicit VstPluginSource(const std::string& path);
    PluginFormat format() const override { return PluginFormat::Vst; }
    std::unique_ptr<PluginInstance> create() override;

private:
    PluginLibrary library_;
    HostCallback host_;
};

}  // namespace hosttool
