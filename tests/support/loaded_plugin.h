// The built plug-in library loaded with dlopen, driven as a host drives it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vst2/vst2.h"

namespace testing_host {

using EntryPoint = AEffect* (*)(audioMasterCallback);

class LoadedPlugin {
public:
    explicit LoadedPlugin(const char* path = MORROWVANE_PLUGIN_PATH);
    ~LoadedPlugin();
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    bool loaded() const { return entry_ != nullptr; }
    const std::string& error() const { return error_; }
    AEffect* create(audioMasterCallback callback) const { return entry_(callback); }

private:
    void* handle_ = nullptr;
    EntryPoint entry_ = nullptr;
    std::string error_;
};

// Convenience calls through a record's callbacks.
inline VstIntPtr dispatch(AEffect* e, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                          void* ptr = nullptr, float opt = 0.0f) {
    return e->dispatcher(e, opcode, index, value, ptr, opt);
}

inline void closeEffect(AEffect* e) { dispatch(e, effClose); }

// A copy of the state the effect hands out; empty when it hands out none.
inline std::vector<std::uint8_t> chunkOf(AEffect* e) {
    void* data = nullptr;
    const VstIntPtr size = dispatch(e, effGetChunk, 0, 0, &data);
    if (size <= 0 || data == nullptr) return {};
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return {bytes, bytes + size};
}

}  // namespace testing_host
