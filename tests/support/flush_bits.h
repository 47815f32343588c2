// The control register bits that flush denormals, as each architecture's
// manual gives them, and a probe that only input flushing changes: written
// out here so that a test never takes them from the code it checks.
#pragma once

#include <cstdint>
#include <cstring>

namespace testing_host {

#if defined(__x86_64__)
// MXCSR: flush-to-zero (FTZ, bit 15) and denormals-are-zero (DAZ, bit 6).
inline constexpr std::uint64_t kFlushBitsAsDocumented = 0x8000u | 0x0040u;
#elif defined(__aarch64__)
// FPCR.FZ, bit 24.
inline constexpr std::uint64_t kFlushBitsAsDocumented = 0x01000000u;
#elif defined(__arm__)
// FPSCR.FZ, bit 24.
inline constexpr std::uint64_t kFlushBitsAsDocumented = 0x01000000u;
#endif

// 2^-127, a denormal, times 2^24: the product 2^-103 is a normal number, so
// flushing results alone (x86 FTZ) keeps it; only flushing the denormal
// operand (DAZ, ARM's FZ) makes it zero.
inline constexpr std::uint32_t kDenormalOperandBits = 0x00400000u;
inline constexpr std::uint32_t kScaledDenormalBits = 0x0C000000u;

inline std::uint32_t scaledDenormalBits() {
    float denormal;
    std::memcpy(&denormal, &kDenormalOperandBits, sizeof denormal);
    volatile float operand = denormal;
    volatile float scale = 16777216.0f;
    const float product = operand * scale;
    std::uint32_t bits;
    std::memcpy(&bits, &product, sizeof bits);
    return bits;
}

}  // namespace testing_host
