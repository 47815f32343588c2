// The host side of the interface: what the plug-in hears when it calls back.
// The interface gives the callback no context pointer, so one HostCallback
// answers at a time: the newest one alive.
#pragma once

#include <atomic>
#include <string>

#include "vst2/vst2.h"

namespace hosttool {

class HostCallback {
public:
    HostCallback();
    ~HostCallback();
    HostCallback(const HostCallback&) = delete;
    HostCallback& operator=(const HostCallback&) = delete;

    static audioMasterCallback callback();

    double sampleRate = 44100.0;
    int blockSize = 512;
    bool rendering = false;     // process level: offline while rendering
    VstTimeInfo timeInfo = {};  // the answer to audioMasterGetTime
    bool givesTime = true;      // false: the host has no time information at all
    std::string pluginFolder;   // the answer to audioMasterGetDirectory
    std::atomic<long> automateCalls{0};  // the plug-in announcing its own parameter changes, from any thread

private:
    static VstIntPtr dispatch(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                              float opt);
    VstIntPtr answer(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);
    HostCallback* previous_;
};

extern const char* const kHostVendor;
extern const char* const kHostProduct;

}  // namespace hosttool
