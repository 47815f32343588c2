// Measurements on rendered audio: the period of a harmonic tone, and the
// repetition period of an envelope.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace engine_test {

// Lag in [minLag, maxLag] with the highest normalised autocorrelation of
// x[begin, begin + span), refined between lags by a parabola.
inline double strongestPeriod(const std::vector<float>& x, std::size_t begin, std::size_t span,
                              std::size_t minLag, std::size_t maxLag) {
    auto correlation = [&](std::size_t lag) {
        double xy = 0, xx = 0, yy = 0;
        for (std::size_t n = begin; n < begin + span; ++n) {
            const double a = x[n], b = x[n + lag];
            xy += a * b;
            xx += a * a;
            yy += b * b;
        }
        return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
    };
    std::size_t best = minLag;
    double bestValue = -2.0;
    for (std::size_t lag = minLag; lag <= maxLag; ++lag) {
        const double r = correlation(lag);
        if (r > bestValue) {
            bestValue = r;
            best = lag;
        }
    }
    if (best == minLag || best == maxLag) return static_cast<double>(best);
    const double a = correlation(best - 1), b = bestValue, c = correlation(best + 1);
    const double denominator = a - 2 * b + c;
    return static_cast<double>(best) + (denominator != 0 ? 0.5 * (a - c) / denominator : 0.0);
}

// RMS of consecutive chunks.
inline std::vector<float> envelopeOf(const std::vector<float>& x, std::size_t begin, std::size_t end,
                                     std::size_t chunk) {
    std::vector<float> out;
    for (std::size_t n = begin; n + chunk <= end; n += chunk) {
        double sum = 0;
        for (std::size_t k = n; k < n + chunk; ++k) sum += static_cast<double>(x[k]) * x[k];
        out.push_back(static_cast<float>(std::sqrt(sum / chunk)));
    }
    return out;
}

// A band-limited-enough sawtooth with a whole-frame period: rich in harmonics,
// so that its period survives grains restarting on a fixed grid.
inline float sawtooth(long long frame, int period) {
    const long long k = frame % period;
    return static_cast<float>(2.0 * static_cast<double>(k) / period - 1.0) * 0.5f;
}

}  // namespace engine_test
