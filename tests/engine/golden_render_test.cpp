// A two-minute session through the loaded plug-in: every build must render
// the very same bits.
#include <gtest/gtest.h>

#include "support/loaded_plugin.h"
#include "support/scenario.h"

using namespace testing_host;

TEST(GoldenRender, TwoMinuteSessionRendersTheSameBitsOnEveryBuild) {
    LoadedPlugin plugin;
    ASSERT_TRUE(plugin.loaded()) << plugin.error();
    const Scenario scenario = Scenario::load(MORROWVANE_SOURCE_DIR "/tests/data/golden-scenario.txt");
    ASSERT_EQ(scenario.steps.size(), 23u);
    AEffect* effect = plugin.create(nullptr);
    ASSERT_NE(effect, nullptr);
    const RenderResult result = renderScenario(effect, scenario, false);
    EXPECT_TRUE(result.everySampleFinite);
    EXPECT_EQ(result.outputHash, 0x433bc7adc4ad7787ull) << std::hex << "output hash 0x" << result.outputHash;
}
