// The choice parameters, each declared once: its labels in host order with the
// length in quarter notes each stands for. The descriptors, the index lookup,
// the timing and the tests all walk these tables.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morrowvane {

struct Choice {
    const char* label;
    double beats;  // 0: the label's special meaning (release, gate off, the whole take)
};

inline constexpr Choice kTimeChoices[] = {
    {"Release", 0},  {"1/16", 0.25},   {"1/8", 0.5},     {"1/4", 1},        {"1/2", 2},
    {"1 bar", 4},    {"2 bars", 8},    {"4 bars", 16},   {"8 bars", 32},    {"16 bars", 64},
    {"32 bars", 128}, {"64 bars", 256}, {"128 bars", 512},
};
inline constexpr Choice kGateChoices[] = {{"Off", 0}, {"1/4", 1}, {"1/8", 0.5}, {"1/16", 0.25}, {"1/32", 0.125}};
inline constexpr Choice kGrabChoices[] = {
    {"1/64", 0.0625}, {"1/32", 0.125}, {"1/16", 0.25}, {"1/8", 0.5},    {"1/4", 1},      {"1/2", 2},
    {"1 bar", 4},     {"2 bars", 8},   {"4 bars", 16}, {"8 bars", 32}, {"16 bars", 64}, {"Full", 0},
};

template <std::size_t N>
constexpr std::int32_t lastIndex(const Choice (&)[N]) {
    return static_cast<std::int32_t>(N) - 1;
}

constexpr bool sameLabel(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}

// Index of a label, -1 for a missing one. (A throw would stop compilation
// instead, but GCC 10, which builds the shipped libraries, refuses it here.)
template <std::size_t N>
constexpr std::int32_t labelIndex(const Choice (&table)[N], const char* label) {
    for (std::size_t i = 0; i < N; ++i)
        if (sameLabel(label, table[i].label)) return static_cast<std::int32_t>(i);
    return -1;
}

// lroundf of a choice's plain value, clamped into the table (negative gives 0).
std::int32_t choiceIndex(float plain, std::int32_t lastIndex);

template <std::size_t N>
std::int32_t choiceIndex(float plain, const Choice (&table)[N]) {
    return choiceIndex(plain, lastIndex(table));
}

// "Time" on this label releases instead of arming.
inline constexpr std::int32_t kTimeRelease = labelIndex(kTimeChoices, "Release");
// "Grab Division" on this label grabs the whole take.
inline constexpr std::int32_t kGrabFull = labelIndex(kGrabChoices, "Full");
inline constexpr std::int32_t kGateOff = labelIndex(kGateChoices, "Off");
static_assert(kTimeRelease >= 0 && kGrabFull >= 0 && kGateOff >= 0);

}  // namespace morrowvane
