// A VST 2.4 plug-in behind the tool's hosted-plugin interface.
#pragma once

#include <memory>
#include <string>

#include "tools/core/hosted_plugin.h"
#include "tools/vst/host_callback.h"
#include "tools/vst/plugin_library.h"

namespace hosttool {

class VstHostedPlugin final : public HostedPlugin {
public:
    // Loads and opens the plug-in at the render's rate and block size; its
    // time information is the transport's from the first call on.
    VstHostedPlugin(const std::string& path, double sampleRate, int blockSize, const TransportState& time);
    ~VstHostedPlugin() override;

    ResolvedChange resolve(const Assignment& assignment, std::string* outOfRange) override;
    void set(const ResolvedChange& change) override;
    void selectProgram(int number) override;
    void loadPreset(const std::string& path, std::ostream& warnings) override;
    void checkSave(const std::string&) const override {}
    void savePreset(const std::string& path) override;
    PluginDescription description() override;
    void checkRenderable() const override;
    void startRendering() override;
    void stopRendering() override;
    void process(float* const* source, int sources, float* const* stereo, int frames,
                 const TransportState& time) override;

private:
    struct Buffers;
    std::string path_;
    int blockSize_;
    HostCallback host_;
    PluginLibrary library_;
    std::unique_ptr<Plugin> plugin_;
    std::unique_ptr<Buffers> buffers_;
};

}  // namespace hosttool
