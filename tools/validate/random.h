// The battery's random numbers: a small generator of its own, so that one seed
// gives the same sequence of block sizes, rates and values on every build and
// with every standard library.
#pragma once

#include <cstdint>
#include <algorithm>
#include <vector>

namespace hosttool {

class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}

    // splitmix64: every seed, including 0, gives a full-period sequence.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Uniform in [low, high]; the bias of the modulo is far below what matters here.
    std::int64_t between(std::int64_t low, std::int64_t high) {
        const auto span = static_cast<std::uint64_t>(high - low) + 1;
        return low + static_cast<std::int64_t>(next() % span);
    }
    int between(int low, int high) { return static_cast<int>(between(std::int64_t{low}, std::int64_t{high})); }
    // Uniform in [0, 1).
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    bool chance(double p) { return unit() < p; }
    // Sizes spread evenly over the octaves from low to high, so that short
    // blocks turn up as often as long ones.
    int octaves(int low, int high);
    template <typename T>
    const T& pick(const std::vector<T>& items) {
        return items[static_cast<std::size_t>(between(0, static_cast<int>(items.size()) - 1))];
    }

private:
    std::uint64_t state_;
};

inline int Random::octaves(int low, int high) {
    // Picks an octave first, then a size inside it.
    int bits = 0;
    while ((low << (bits + 1)) <= high && bits < 30) ++bits;
    const int octave = between(0, bits);
    const std::int64_t from = std::int64_t{low} << octave;
    const std::int64_t to = std::min<std::int64_t>(high, (from << 1) - 1);
    return static_cast<int>(between(from, to));
}

// A seed of its own for each check, from the run's seed and the check's name,
// so that running one check alone gives what it gives in the whole battery.
inline std::uint64_t checkSeed(std::uint64_t seed, const char* name) {
    std::uint64_t hash = 1469598103934665603ull;
    for (const char* c = name; *c != '\0'; ++c) hash = (hash ^ static_cast<unsigned char>(*c)) * 1099511628211ull;
    return seed ^ hash;
}

}  // namespace hosttool
