// A scriptable VST 2.4 host callback that records every request a plug-in makes.
#pragma once

#include <functional>
#include <vector>

#include "vst2/vst2.h"

namespace testing_host {

struct HostCall {
    bool effectWasNull;
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    bool ptrWasNull;
    float opt;
};

class RecordingHost {
public:
    RecordingHost();
    ~RecordingHost();
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;

    // The callback to hand to VSTPluginMain; it forwards to the newest host.
    static audioMasterCallback callback();

    std::vector<HostCall> calls;
    VstIntPtr versionAnswer = kVstVersion;
    VstTimeInfo* timeInfo = nullptr;  // answer to audioMasterGetTime
    // Optional extra answers; return true to use `answer`.
    std::function<bool(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float, VstIntPtr& answer)> handler;

    int countOf(VstInt32 opcode) const;

private:
    static VstIntPtr dispatch(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                              void* ptr, float opt);
    RecordingHost* previous_;
};

}  // namespace testing_host
