// A VST 2.4 plug-in library opened with dlopen, and one effect instance of it
// behind calls that survive a plug-in's bad answers where they can be checked.
#pragma once

#include <string>

#include "vst2/vst2.h"

namespace hosttool {

class PluginLibrary {
public:
    using EntryPoint = AEffect* (*)(audioMasterCallback);

    // Throws HostError(PluginLoad) when the file is missing, is not a loadable
    // library of this machine, or has no VST 2.4 entry point.
    explicit PluginLibrary(const std::string& path);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    EntryPoint entry() const { return entry_; }
    const std::string& path() const { return path_; }
    std::string folder() const;

private:
    std::string path_;
    void* handle_ = nullptr;
    EntryPoint entry_ = nullptr;
};

class Plugin {
public:
    // Calls the entry point with `callback` and checks the record it returns:
    // HostError(PluginLoad) when the plug-in declines or the record is not a
    // plausible VST 2.4 effect.
    Plugin(const PluginLibrary& library, audioMasterCallback callback);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    AEffect* effect() const { return effect_; }
    int numParams() const { return numParams_; }
    int numPrograms() const { return numPrograms_; }
    int numInputs() const { return numInputs_; }
    int numOutputs() const { return numOutputs_; }
    bool usesChunks() const { return (effect_->flags & effFlagsProgramChunks) != 0; }
    bool canProcess() const;

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f);
    // A text answer, always terminated and cut at its terminator, whatever the
    // plug-in wrote into the (generous) buffer.
    std::string text(VstInt32 opcode, VstInt32 index = 0);
    // The same, with the opcode's answer.
    std::string text(VstInt32 opcode, VstInt32 index, VstIntPtr& answer);

    float parameter(int index);
    void setParameter(int index, float value);
    void setProgram(int index);

    // One block, `frames` long, into outputs that need not be cleared.
    void process(float** inputs, float** outputs, int frames);

    // effClose; the record is gone afterwards.
    void close();

private:
    AEffect* effect_ = nullptr;
    int numParams_ = 0;
    int numPrograms_ = 0;
    int numInputs_ = 0;
    int numOutputs_ = 0;
    bool closed_ = false;
};

}  // namespace hosttool
