// FNV-1a digests, for bits that must come out the same on every build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace testing_host {

inline constexpr std::uint64_t kFnv1aStart = 1469598103934665603ull;

inline void fnv1aBytes(std::uint64_t& hash, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
}

// A sample's bits, lowest byte first whatever the machine's byte order.
inline void fnv1aSample(std::uint64_t& hash, float sample) {
    std::uint32_t bits;
    std::memcpy(&bits, &sample, sizeof bits);
    for (int b = 0; b < 4; ++b) hash = (hash ^ ((bits >> (8 * b)) & 0xFF)) * 1099511628211ull;
}

}  // namespace testing_host
