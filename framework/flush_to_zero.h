// Denormal numbers cost many cycles each and carry nothing audible, so every
// audio block runs with them flushed to zero. The control register is per-thread
// state that belongs to the host outside our call: the scope puts back exactly
// what it found, on every way out.
#pragma once

#include <cstdint>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace zrn {

#if defined(__aarch64__)

using FloatControlWord = std::uint64_t;
// FPCR.FZ: denormal inputs and results of scalar and vector arithmetic become zero.
inline constexpr FloatControlWord kFlushToZeroBits = FloatControlWord{1} << 24;
// FPCR holds no status; the flags live in FPSR.
inline constexpr FloatControlWord kFloatStatusBits = 0;

inline FloatControlWord readFloatControl() noexcept {
    FloatControlWord word;
    asm volatile("mrs %0, fpcr" : "=r"(word));
    return word;
}

inline void writeFloatControl(FloatControlWord word) noexcept {
    asm volatile("msr fpcr, %0" : : "r"(word) : "memory");
}

#elif defined(__arm__)

using FloatControlWord = std::uint32_t;
// FPSCR.FZ: NEON always flushes, VFP scalar arithmetic only with this bit.
inline constexpr FloatControlWord kFlushToZeroBits = FloatControlWord{1} << 24;
// Comparison flags (NZCV) and the sticky exception flags change with arithmetic.
inline constexpr FloatControlWord kFloatStatusBits = 0xF000009Fu;

inline FloatControlWord readFloatControl() noexcept {
    FloatControlWord word;
    asm volatile("vmrs %0, fpscr" : "=r"(word));
    return word;
}

inline void writeFloatControl(FloatControlWord word) noexcept {
    asm volatile("vmsr fpscr, %0" : : "r"(word) : "memory");
}

#elif defined(__x86_64__)

using FloatControlWord = std::uint32_t;
// The native test build stands in for ARM: MXCSR flush-to-zero (bit 15) flushes
// results and denormals-are-zero (bit 6) flushes inputs, which together act as
// ARM's single FZ bit, so the native build renders the same bits.
inline constexpr FloatControlWord kFlushToZeroBits = (FloatControlWord{1} << 15) | (FloatControlWord{1} << 6);
// The sticky exception flags change with arithmetic.
inline constexpr FloatControlWord kFloatStatusBits = 0x3Fu;

inline FloatControlWord readFloatControl() noexcept { return _mm_getcsr(); }

inline void writeFloatControl(FloatControlWord word) noexcept { _mm_setcsr(word); }

#else
#error "no floating-point control register known for this architecture"
#endif

class FlushToZeroScope {
public:
    FlushToZeroScope() noexcept : saved_(readFloatControl()) { writeFloatControl(saved_ | kFlushToZeroBits); }
    ~FlushToZeroScope() { writeFloatControl(saved_); }
    FlushToZeroScope(const FlushToZeroScope&) = delete;
    FlushToZeroScope& operator=(const FlushToZeroScope&) = delete;

private:
    FloatControlWord saved_;
};

}  // namespace zrn
