// The LV2 control ports: a block applies the ports whose value differs from
// the last one seen there, in port order, and nothing else; the engine's own
// changes (a restored state, a program) stand until the host moves a port.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "engine/controls.h"
#include "lv2/identity.h"
#include "lv2/instance.h"
#include "support/lv2_host.h"

using namespace morrowvane;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// What a block does: the host writes some ports (or unplugs one), or the
// engine's state is restored from a chunk saved with other values.
struct Step {
    enum Kind { kWrite, kUnplug, kPlugBack, kRestore } kind;
    std::int32_t parameter;
    float value;  // the port's value, or the restored parameter's
};

struct ControlCase {
    const char* what;
    std::vector<Step> steps;  // each followed by a block
    std::int32_t parameter;   // the one looked at after the last block
    float plain;              // its plain value then
};

void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.what; }

class ControlPorts : public ::testing::TestWithParam<ControlCase> {};

TEST_P(ControlPorts, ApplyWhatTheHostChanged) {
    const ControlCase& c = GetParam();
    lv2layer::Instance instance(lv2layer::makeEffect(), 48000.0, &testing_host::urisMap(), 64);
    std::vector<float> ports;
    for (const zrn::Parameter& p : instance.plugin->parameters) ports.push_back(p.defaultValue);
    const auto plug = [&](std::int32_t i) {
        instance.connect(lv2layer::kFirstParameter + static_cast<std::uint32_t>(i), &ports[static_cast<std::size_t>(i)]);
    };
    for (std::int32_t i = 0; i < morrowvane::kParameterCount; ++i) plug(i);
    std::vector<float> input(64, 0.0f), left(64), right(64);
    instance.connect(lv2layer::kInputLeft, input.data());
    instance.connect(lv2layer::kInputRight, input.data());
    instance.connect(lv2layer::kOutputLeft, left.data());
    instance.connect(lv2layer::kOutputRight, right.data());
    instance.activate();
    for (const Step& s : c.steps) {
        const auto port = static_cast<std::uint32_t>(lv2layer::kFirstParameter + s.parameter);
        switch (s.kind) {
            case Step::kWrite:
                ports[static_cast<std::size_t>(s.parameter)] = s.value;
                break;
            case Step::kUnplug:
                instance.connect(port, nullptr);
                ports[static_cast<std::size_t>(s.parameter)] = s.value;  // written where nothing reads it
                break;
            case Step::kPlugBack:
                plug(s.parameter);
                break;
            case Step::kRestore: {
                lv2layer::Instance other(lv2layer::makeEffect(), 48000.0, nullptr, 64);
                other.plugin->setPlainValue(s.parameter, s.value);
                const std::vector<std::uint8_t> chunk = other.plugin->writeStateChunk();
                ASSERT_TRUE(instance.plugin->readStateChunk(chunk.data(), static_cast<std::int64_t>(chunk.size())));
                break;
            }
        }
        instance.run(64);
    }
    // Plain values pass through the normalised cell: near, not equal.
    EXPECT_NEAR(instance.plugin->plainValue(c.parameter), c.plain, 1e-3);
}

using morrowvane::kDryWet;
using morrowvane::kGate;
using morrowvane::kGrabDivision;
using morrowvane::kGrain;
using morrowvane::kHostSlot;
using morrowvane::kLfo;
using morrowvane::kPitch;
using morrowvane::kTime;
constexpr Step::Kind kWrite = Step::kWrite, kUnplug = Step::kUnplug, kPlugBack = Step::kPlugBack,
                     kRestore = Step::kRestore;

INSTANTIATE_TEST_SUITE_P(
    Cases, ControlPorts,
    ::testing::Values(
        // Each port on its own, the last one included: the pass that looks
        // for any change must see every port.
        ControlCase{"Host Slot changed alone", {{kWrite, kHostSlot, 40.0f}}, kHostSlot, 40.0f},
        ControlCase{"Time changed alone", {{kWrite, kTime, 5.0f}}, kTime, 5.0f},
        ControlCase{"Gate changed alone", {{kWrite, kGate, 3.0f}}, kGate, 3.0f},
        ControlCase{"Dry/Wet changed alone", {{kWrite, kDryWet, 60.0f}}, kDryWet, 60.0f},
        ControlCase{"Grain changed alone", {{kWrite, kGrain, 90.0f}}, kGrain, 90.0f},
        ControlCase{"LFO changed alone", {{kWrite, kLfo, 25.0f}}, kLfo, 25.0f},
        ControlCase{"Grab Division changed alone", {{kWrite, kGrabDivision, 6.0f}}, kGrabDivision, 6.0f},
        ControlCase{"Grab Division changed alone after a first block",
                    {{kWrite, kTime, 0.0f}, {kWrite, kGrabDivision, 4.0f}}, kGrabDivision, 4.0f},
        // The first block compares with each parameter's default, not with 0.
        ControlCase{"Grab Division at 0 (1/64) on the first block",
                    {{kWrite, kGrabDivision, 0.0f}}, kGrabDivision, 0.0f},
        ControlCase{"Host Slot at 0 on the first block", {{kWrite, kHostSlot, 0.0f}}, kHostSlot, 0.0f},
        ControlCase{"ports changed in turn are applied",
                    {{kWrite, kTime, 6.0f}, {kWrite, kPitch, 2.0f}}, kPitch, 2.0f},
        ControlCase{"a restore stands while the port stays",
                    {{kWrite, kPitch, -3.0f}, {kRestore, kPitch, 5.0f}}, kPitch, 5.0f},
        ControlCase{"a restore stands while another port moves",
                    {{kWrite, kPitch, -3.0f}, {kRestore, kPitch, 5.0f}, {kWrite, kGrain, 90.0f}}, kPitch, 5.0f},
        ControlCase{"the port moved after a restore wins",
                    {{kWrite, kPitch, -3.0f}, {kRestore, kPitch, 5.0f}, {kWrite, kPitch, -4.0f}}, kPitch, -4.0f},
        ControlCase{"a NaN is refused and the value after it applied, even the one before it",
                    {{kWrite, kPitch, -3.0f}, {kRestore, kPitch, 5.0f}, {kWrite, kPitch, kNaN},
                     {kWrite, kPitch, -3.0f}},
                    kPitch, -3.0f},
        ControlCase{"a NaN kept on the port changes nothing, block after block",
                    {{kRestore, kPitch, 5.0f}, {kWrite, kPitch, kNaN}, {kWrite, kPitch, kNaN}}, kPitch, 5.0f},
        ControlCase{"an unplugged port is not read",
                    {{kWrite, kPitch, -3.0f}, {kUnplug, kPitch, 7.0f}}, kPitch, -3.0f},
        ControlCase{"an unplugged port after a NaN is not read",
                    {{kRestore, kPitch, 5.0f}, {kWrite, kPitch, kNaN}, {kUnplug, kPitch, 7.0f}, {kWrite, kTime, 6.0f}},
                    kPitch, 5.0f},
        ControlCase{"a port plugged back is read again",
                    {{kWrite, kPitch, -3.0f}, {kUnplug, kPitch, 7.0f}, {kPlugBack, kPitch, 0.0f}}, kPitch, 7.0f},
        ControlCase{"minus zero equals zero: no change",
                    {{kWrite, kPitch, 0.0f}, {kRestore, kPitch, 5.0f}, {kWrite, kPitch, -0.0f}}, kPitch, 5.0f}));

}  // namespace
