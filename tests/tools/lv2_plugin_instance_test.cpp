// The LV2 adapter the battery drives, in process on the probe bundle: its
// parameters mapped onto the control ports' ranges, its state as bytes that
// restore into a new instance, a new rate that instantiates afresh and
// keeps the state, and hostile state bytes that restore nothing they cannot
// read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "tools/host_run.h"
#include "tools/lv2/lv2_plugin_instance.h"

using namespace hosttest;
using hosttool::BlockTime;
using hosttool::Lv2PluginSource;
using hosttool::PluginInstance;

namespace {

// One block of DC at 0.5 through the probe; what comes out of the left output.
float outputFor(PluginInstance& plugin) {
    std::vector<float> in(64, 0.5f), in2(64, 0.5f), out(65, 0.0f), out2(65, 0.0f);
    float* inputs[2] = {in.data(), in2.data()};
    float* outputs[2] = {out.data(), out2.data()};
    plugin.process(inputs, outputs, 64, BlockTime{});
    return out[63];
}

// The probe keeps one number in its state, saved last.
std::int32_t memoryIn(const std::vector<std::uint8_t>& state) {
    std::int32_t memory = 0;
    if (state.size() >= sizeof memory) std::memcpy(&memory, state.data() + state.size() - sizeof memory, sizeof memory);
    return memory;
}

struct Mapping {
    float normalised;
    float output;  // 0.5 times the gain, the gain 0..2
};

TEST(Lv2Adapter, ParametersSpanTheControlPortsRange) {
    const ScopedEnv mode("PROBE_MODE", "");
    Lv2PluginSource source(MORROWVANE_PROBE_LV2_BUNDLE);
    auto plugin = source.create();
    ASSERT_EQ(plugin->numParameters(), 1);
    plugin->resume();
    EXPECT_FLOAT_EQ(plugin->parameter(0), 0.5f) << "the default gain, 1, is half its range";
    const Mapping cases[] = {{0.0f, 0.0f}, {0.25f, 0.25f}, {1.0f, 1.0f}, {0.5f, 0.5f}, {7.0f, 1.0f},
                             {std::numeric_limits<float>::quiet_NaN(), 1.0f}};
    for (const Mapping& c : cases) {
        plugin->setParameter(0, c.normalised);
        EXPECT_FLOAT_EQ(outputFor(*plugin), c.output) << "set to " << c.normalised;
    }
    plugin->suspend();
}

// Presets by number, in the order of their URIs ("#loud" before "#quiet").
TEST(Lv2Adapter, PresetsSetTheirPortsByNumber) {
    const ScopedEnv mode("PROBE_MODE", "");
    Lv2PluginSource source(MORROWVANE_PROBE_LV2_BUNDLE);
    auto plugin = source.create();
    ASSERT_EQ(plugin->numPrograms(), 2);
    plugin->resume();
    plugin->selectProgram(0);
    EXPECT_FLOAT_EQ(outputFor(*plugin), 0.875f) << "Loud, a gain of 1.75";
    plugin->selectProgram(1);
    EXPECT_FLOAT_EQ(outputFor(*plugin), 0.125f) << "Quiet, a gain of 0.25";
    plugin->selectProgram(2);
    EXPECT_FLOAT_EQ(outputFor(*plugin), 0.125f) << "no third preset: nothing changes";
    plugin->suspend();
}

TEST(Lv2Adapter, StateRestoresIntoANewInstance) {
    const ScopedEnv mode("PROBE_MODE", "state-drift");
    Lv2PluginSource source(MORROWVANE_PROBE_LV2_BUNDLE);
    auto first = source.create();
    first->setSampleRate(48000);
    first->resume();
    first->setParameter(0, 0.25f);
    outputFor(*first);
    const std::vector<std::uint8_t> saved = first->saveState(true);
    EXPECT_EQ(memoryIn(saved), 7 + 64) << "the probe counted the frames";
    auto second = source.create();
    second->restoreState(saved, true);
    EXPECT_EQ(second->saveState(true), saved);
    EXPECT_FLOAT_EQ(second->parameter(0), 0.25f);
    first->suspend();
}

// LV2 fixes the rate at instantiation: a new one is a new instance, which
// must keep what the old one held, and stay activated.
TEST(Lv2Adapter, ANewRateInstantiatesAfreshAndKeepsTheState) {
    const ScopedEnv mode("PROBE_MODE", "state-drift");
    Lv2PluginSource source(MORROWVANE_PROBE_LV2_BUNDLE);
    auto plugin = source.create();
    plugin->setSampleRate(44100);
    plugin->resume();
    plugin->setParameter(0, 0.75f);
    outputFor(*plugin);
    plugin->setSampleRate(96000);
    EXPECT_EQ(memoryIn(plugin->saveState(true)), 7 + 64);
    // The probe aborts on a block before activate.
    EXPECT_FLOAT_EQ(outputFor(*plugin), 0.75f) << "activated again, gain kept";
    EXPECT_EQ(memoryIn(plugin->saveState(true)), 7 + 128);
    plugin->suspend();
}

struct HostileState {
    const char* name;
    int keep;            // bytes of the good state kept, -1 for all
    int damageAt;        // a byte overwritten with 0xff, -1 for none
    bool portsRestored;  // the control values, before the damage, are read
};

TEST(Lv2Adapter, HostileStateRestoresNothingItCannotRead) {
    const ScopedEnv mode("PROBE_MODE", "state-drift");
    Lv2PluginSource source(MORROWVANE_PROBE_LV2_BUNDLE);
    auto donor = source.create();
    donor->resume();
    donor->setParameter(0, 0.25f);
    outputFor(*donor);
    outputFor(*donor);
    const std::vector<std::uint8_t> good = donor->saveState(true);  // gain 0.5, memory 135
    ASSERT_EQ(memoryIn(good), 7 + 128);
    donor->suspend();
    ASSERT_EQ(good.size(), 97u);
    // Magic 0..3, the count 4..7, the gain 8..11, then the one property: its
    // key's length at 12, its type's length at 48, its flags, size and value.
    const HostileState cases[] = {
        {"Empty", 0, -1, false},
        {"CutInTheMagic", 3, -1, false},
        {"WrongMagic", -1, 1, false},
        {"WrongCount", -1, 4, false},
        {"CutInTheValues", 10, -1, false},
        {"KeyLengthPastTheEnd", -1, 15, true},
        {"CutInTheProperty", 90, -1, true},
        {"ValueLengthPastTheEnd", -1, 92, true},
    };
    for (const HostileState& c : cases) {
        std::vector<std::uint8_t> hostile = good;
        if (c.keep >= 0) hostile.resize(static_cast<std::size_t>(c.keep));
        if (c.damageAt >= 0) hostile[static_cast<std::size_t>(c.damageAt)] = 0xff;
        auto target = source.create();
        target->resume();
        outputFor(*target);  // gain 1, memory 71
        target->restoreState(hostile, true);
        const std::vector<std::uint8_t> after = target->saveState(true);
        EXPECT_EQ(memoryIn(after), 7 + 64) << c.name << ": the property was not read";
        EXPECT_FLOAT_EQ(target->parameter(0), c.portsRestored ? 0.25f : 0.5f) << c.name;
        target->suspend();
    }
}

}  // namespace
