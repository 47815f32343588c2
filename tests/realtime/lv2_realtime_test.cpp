// The LV2 build's run under the same real-time check: after activation every
// block is a real-time region, with the transport moving and changing tempo,
// controls changing (also to NaN) and block sizes from one frame up.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "realtime/realtime_session.h"
#include "support/lv2_host.h"

namespace {

void markedRun(LilvInstance* instance, std::uint32_t frames) {
    const realtime::RealtimeRegion region;
    lilv_instance_run(instance, frames);
}

TEST(Lv2RealtimeSafety, RunMakesNoForbiddenCall) {
    const testing_host::Lv2World world;
    ASSERT_NE(world.plugin, nullptr);
    testing_host::Lv2Instance lv2(world, 48000.0, 512);
    ASSERT_TRUE(lv2.created());
    lv2.runner = &markedRun;
    const std::uint32_t firstControl = 5;
    const auto controlCount = static_cast<std::uint32_t>(lv2.controls.size()) - firstControl;

    const std::int32_t sizes[] = {512, 1, 64, 300, 512, 7};
    testing_host::TimePosition position;
    double frame = 0.0;
    bool finite = true;
    for (int block = 0; block < 240; ++block) {
        const std::int32_t frames = sizes[block % 6];
        std::vector<float> input(static_cast<std::size_t>(frames));
        for (std::int32_t i = 0; i < frames; ++i)
            input[static_cast<std::size_t>(i)] = static_cast<float>(0.5 * std::sin((frame + i) * 0.03));
        // Arm, bend and release in turn; a NaN once on the way.
        if (block % 20 == 0) {
            const std::uint32_t port = firstControl + static_cast<std::uint32_t>(block / 20) % controlCount;
            lv2.setControl(port, static_cast<float>((block / 20) % 7));
        }
        if (block == 100) lv2.setControl(firstControl + 4, std::numeric_limits<float>::quiet_NaN());
        position.beatsPerMinute = block < 120 ? 120.0 : 97.5;
        position.speed = block >= 200 && block < 220 ? 0.0 : 1.0;
        const double quarters = frame / 48000.0 * 2.0;
        position.bar = static_cast<std::int64_t>(quarters / 4.0);
        position.barBeat = quarters - static_cast<double>(position.bar) * 4.0;
        position.frame = frame;
        // The host sends a position only now and then; the plug-in carries it on.
        if (block % 3 == 0) lv2.run(input, position);
        else lv2.run(input);
        for (const float sample : lv2.left()) finite = finite && std::isfinite(sample);
        frame += frames;
    }
    EXPECT_TRUE(finite);
}

}  // namespace
