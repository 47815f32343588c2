/*
 * Answers the questions a plug-in puts to its host. The static dispatch has the signature the
 * plug-in calls and hands each call to the newest HostCallback, whose answer method picks the
 * reply by opcode. Many replies come straight from the public fields, so whoever runs the plug-in
 * has to keep those up to date.
 */
#include "tools/vst/host_callback.h"

#include <cstring>

namespace hosttool {

const char* const kHostVendor = "Fernwhistle";
const char* const kHostProduct = "Morrowvane Host";

namespace {

HostCallback* newest = nullptr;
constexpr VstIntPtr kHostVendorVersion = 1600;

// What this host does of the published host capabilities.
const char* const kHostCanDo[] = {"sendVstTimeInfo", "startStopProcess"};

// At most capacity - 1 characters are copied and the last byte is always set to zero, because
// strncpy adds no terminator when the text fills the space. The capacity must be at least 1.
void copyText(void* destination, const char* text, std::size_t capacity) {
    if (destination == nullptr) return;
    std::strncpy(static_cast<char*>(destination), text, capacity - 1);
    static_cast<char*>(destination)[capacity - 1] = '\0';
}

}  // namespace

// The objects form a stack through previous_: the destructor puts back the one that was newest
// before. They must therefore be destroyed in the reverse order of their construction.
HostCallback::HostCallback() : previous_(newest) { newest = this; }
HostCallback::~HostCallback() { newest = previous_; }

audioMasterCallback HostCallback::callback() { return &HostCallback::dispatch; }

VstIntPtr HostCallback::dispatch(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    // Called from C: nothing may be thrown back into the plug-in.
    try {
        return newest != nullptr ? newest->answer(opcode, index, value, ptr, opt) : 0;
    } catch (...) {
        return 0;
    }
}

VstIntPtr HostCallback::answer(VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float) {
    switch (opcode) {
        case audioMasterVersion:
            return kVstVersion;
        case audioMasterGetTime:
            // The plug-in gets a pointer into this object, so it sees later changes to timeInfo;
            // zero tells it there is no time information.
            return givesTime ? reinterpret_cast<VstIntPtr>(&timeInfo) : 0;
        case audioMasterAutomate:
            ++automateCalls;
            return 0;
        case audioMasterGetSampleRate:
            // The answer is an integer, so a fraction is cut off: 44100.5 is reported as 44100.
            return static_cast<VstIntPtr>(sampleRate);
        case audioMasterGetBlockSize:
            return blockSize;
        case audioMasterGetCurrentProcessLevel:
            return rendering ? kVstProcessLevelOffline : kVstProcessLevelUser;
        case audioMasterGetVendorString:
            copyText(ptr, kHostVendor, kVstMaxVendorStrLen);
            return 1;
        case audioMasterGetProductString:
            copyText(ptr, kHostProduct, kVstMaxProductStrLen);
            return 1;
        case audioMasterGetVendorVersion:
            return kHostVendorVersion;
        case audioMasterGetLanguage:
            return 1;  // English
        case audioMasterGetDirectory:
            // This points at the string's own storage, so assigning pluginFolder anew can
            // invalidate what the plug-in was given.
            return reinterpret_cast<VstIntPtr>(pluginFolder.c_str());
        case audioMasterCanDo:
            if (ptr == nullptr) return 0;
            for (const char* capability : kHostCanDo)
                if (std::strcmp(static_cast<const char*>(ptr), capability) == 0) return 1;
            return 0;
        case audioMasterProcessEvents:
            return 1;  // outgoing MIDI is accepted and dropped
        default:
            return 0;
    }
}

}  // namespace hosttool
