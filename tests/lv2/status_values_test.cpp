// The input level port's decibels against the C library's logarithm, and the
// floor that silence and what no meter shows read as.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lv2/status_ports.h"

namespace {

TEST(InputLevel, DecibelsWithinAThousandthOfTheLibrarysLogarithm) {
    double worst = 0.0;
    float worstAt = 0.0f;
    // Every float step from just above -90 dB to +12 dB, sampled geometrically.
    for (int i = 0; i <= 200000; ++i) {
        const auto amplitude = static_cast<float>(std::pow(10.0, -4.49 + 5.09 * i / 200000.0));
        const double want = 20.0 * std::log10(static_cast<double>(amplitude));
        const double error = std::fabs(lv2layer::decibels(amplitude) - want);
        if (error > worst) worst = error, worstAt = amplitude;
    }
    EXPECT_LT(worst, 0.001) << "at amplitude " << worstAt;
    EXPECT_EQ(lv2layer::decibels(1.0f), 0.0f);
    EXPECT_EQ(lv2layer::decibels(0.5f), -6.02059991f);
}

TEST(InputLevel, SilenceAndAnythingBelowMinus90ReadTheFloor) {
    for (const float amplitude : {0.0f, -0.5f, 1e-30f, std::numeric_limits<float>::denorm_min(), 3.1e-5f,
                                  std::numeric_limits<float>::quiet_NaN()})
        EXPECT_EQ(lv2layer::decibels(amplitude), -90.0f) << amplitude;
    EXPECT_NEAR(lv2layer::decibels(3.2e-5f), -89.897f, 0.001f);
}

}  // namespace
