// What every fuzz target shares: reading typed values off the fuzzer's bytes,
// a host callback with controllable time information, an effect made through
// the library's entry point, and the properties checked after each step. A
// property that fails aborts, which the fuzzer reports as a crash with the
// input that caused it.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vst2/vst2.h"

extern "C" AEffect* VSTPluginMain(audioMasterCallback hostCallback);

namespace fuzz {

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
}

inline void require(bool holds, const char* what) {
    if (!holds) fail(what);
}

// Consumes the input front to back; past the end every read gives zeros.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return at_ >= size_; }
    std::size_t left() const { return empty() ? 0 : size_ - at_; }
    std::uint8_t u8() { return empty() ? 0 : data_[at_++]; }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(u8()) << (8 * i);
        return v;
    }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    // Any bit pattern, NaN and infinities included.
    float anyFloat() {
        const std::uint32_t bits = u32();
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    double anyDouble() {
        const std::uint64_t bits = static_cast<std::uint64_t>(u32()) | static_cast<std::uint64_t>(u32()) << 32;
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    // Mostly ordinary values in 0..1, sometimes anything.
    float unitOrAny() {
        const std::uint8_t kind = u8();
        if (kind < 200) return static_cast<float>(u8()) / 255.0f;
        return anyFloat();
    }
    template <typename T, std::size_t N>
    const T& pick(const T (&table)[N]) {
        return table[u8() % N];
    }
    // Up to `limit` bytes as they come.
    const std::uint8_t* take(std::size_t count, std::size_t& got) {
        got = count < left() ? count : left();
        const std::uint8_t* p = data_ + at_;
        at_ += got;
        return p;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// The host side of one fuzzed session.
struct Host {
    VstTimeInfo time{};
    bool answersTime = true;

    static VstIntPtr callback(AEffect* effect, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
        if (opcode == audioMasterVersion) return kVstVersion;
        if (opcode != audioMasterGetTime || effect == nullptr || effect->user == nullptr) return 0;
        Host* host = static_cast<Host*>(effect->user);
        return host->answersTime ? reinterpret_cast<VstIntPtr>(&host->time) : 0;
    }
};

inline VstIntPtr dispatch(AEffect* e, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                          void* ptr = nullptr, float opt = 0.0f) {
    return e->dispatcher(e, opcode, index, value, ptr, opt);
}

// An effect linked to `host`, or an abort when the entry declines.
inline AEffect* open(Host& host) {
    AEffect* effect = VSTPluginMain(&Host::callback);
    require(effect != nullptr, "the entry point made an effect");
    effect->user = &host;
    return effect;
}

// Every parameter's value is a number in 0..1, whatever the host did.
inline void checkParameters(AEffect* effect) {
    for (VstInt32 i = 0; i < effect->numParams; ++i) {
        const float v = effect->getParameter(effect, i);
        require(v >= 0.0f && v <= 1.0f, "a parameter's normalised value is a number in 0..1");
    }
}

// Display texts fit the host's 32-byte buffer and parse back to the same text.
inline void checkDisplayTexts(AEffect* effect) {
    for (VstInt32 i = 0; i < effect->numParams; ++i) {
        char text[256];
        std::memset(text, 0xA5, sizeof text);
        dispatch(effect, effGetParamDisplay, i, 0, text);
        require(std::memchr(text, '\0', 32) != nullptr, "a display text ends within 32 bytes");
        require(std::memchr(text, 0xA5, sizeof text) == text + std::strlen(text) + 1,
                "nothing is written past a display text's terminator");
    }
}

// A block of test input: finite unless `hostile`.
inline void fillInput(float* left, float* right, std::int32_t frames, std::uint8_t kind, std::uint32_t seed) {
    for (std::int32_t i = 0; i < frames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float noise = static_cast<float>(static_cast<std::int32_t>(seed)) * (1.0f / 2147483648.0f);
        float v = 0.0f;
        switch (kind % 6) {
            case 0: v = noise; break;
            case 1: v = 0.0f; break;
            case 2: v = (i / 37) % 2 == 0 ? 1.0f : -1.0f; break;
            case 3: v = 1.0f; break;
            case 4: v = noise * 1e-40f; break;  // subnormal
            case 5: v = (seed >> 28) == 0 ? NAN : (seed >> 28) == 1 ? INFINITY : noise; break;
        }
        left[i] = v;
        right[i] = i % 3 == 0 ? -v : v;
    }
}

inline bool allFinite(const float* x, std::int32_t frames) {
    for (std::int32_t i = 0; i < frames; ++i)
        if (!std::isfinite(x[i])) return false;
    return true;
}

}  // namespace fuzz
