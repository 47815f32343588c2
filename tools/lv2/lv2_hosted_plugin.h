// An LV2 plug-in (through lilv) behind the tool's hosted-plugin interface.
// Presets are the plug-in's own, picked by number; preset files are VST
// banks, refused here with what to use instead.
#pragma once

#include <string>

#include "tools/core/hosted_plugin.h"
#include "tools/lv2/lv2_plugin.h"

namespace hosttool {

class Lv2HostedPlugin final : public HostedPlugin {
public:
    Lv2HostedPlugin(const std::string& target, double sampleRate, int blockSize);

    ResolvedChange resolve(const Assignment& assignment, std::string* outOfRange) override;
    void set(const ResolvedChange& change) override;
    void selectProgram(int number) override;
    void loadPreset(const std::string& path, std::ostream& warnings) override;
    void checkSave(const std::string& path) const override;
    void savePreset(const std::string& path) override;
    PluginDescription description() override;
    void checkRenderable() const override {}
    void startRendering() override {}
    void stopRendering() override {}
    void process(float* const* source, int sources, float* const* stereo, int frames,
                 const TransportState& time) override;

private:
    Lv2Plugin plugin_;
};

}  // namespace hosttool
