// The LV2 output ports through lilv on the built bundle: described after every
// other port, and, block by block through a real instance, showing a capture,
// a cue and two releases as a player goes through them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <lv2/units/units.h>

#include "support/lv2_host.h"

namespace {

using testing_host::Lv2Instance;
using testing_host::Lv2World;

constexpr double kRate = 48000.0;
constexpr std::int32_t kBlock = 256;

// Port numbers as saved sessions hold them.
constexpr std::uint32_t kTimePort = 6, kGrabPort = 12;
constexpr std::uint32_t kStatePort = 13, kTakePort = 14, kLoopPort = 15, kPositionPort = 16, kLevelPort = 17;

// The state's values as hosts show and record them.
enum State : int {
    kListening = 0,
    kTakeSounding = 1,
    kArmedWaiting = 2,
    kArmedTake = 3,
    kLoopPlaying = 4,
    kLoopFading = 5,
    kCueMenu = 6,
    kCueWaiting = 7,
    kCueRecording = 8,
    kCueReady = 9,
};

std::string text(const LilvNode* node) { return node != nullptr ? lilv_node_as_string(node) : "<none>"; }

struct PortCase {
    std::uint32_t index;
    const char* symbol;
    const char* name;
    float minimum, maximum;
    const char* unit;  // null: none
};

TEST(StatusPorts, FollowEveryOtherPortAsOutputControls) {
    const Lv2World world;
    ASSERT_NE(world.plugin, nullptr);
    const PortCase ports[] = {
        {kStatePort, "state", "State", 0.0f, 9.0f, nullptr},
        {kTakePort, "take_length", "Take Length", 0.0f, 128.0f, LV2_UNITS__s},
        {kLoopPort, "loop_length", "Loop Length", 0.0f, 128.0f, LV2_UNITS__s},
        {kPositionPort, "loop_position", "Loop Position", 0.0f, 1.0f, nullptr},
        {kLevelPort, "input_level", "Input Level", -90.0f, 6.0f, LV2_UNITS__db},
    };
    ASSERT_EQ(lilv_plugin_get_num_ports(world.plugin), 18u);
    LilvNode* output = world.uri(LILV_URI_OUTPUT_PORT);
    LilvNode* control = world.uri(LILV_URI_CONTROL_PORT);
    LilvNode* unitKey = world.uri(LV2_UNITS__unit);
    LilvNode* enumeration = world.uri(LV2_CORE__enumeration);
    for (std::uint32_t i = 0; i < 18; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(world.plugin, i);
        EXPECT_EQ(lilv_port_is_a(world.plugin, port, output) && lilv_port_is_a(world.plugin, port, control), i >= 13)
            << "port " << i;
    }
    for (const PortCase& want : ports) {
        SCOPED_TRACE(want.symbol);
        const LilvPort* port = lilv_plugin_get_port_by_index(world.plugin, want.index);
        EXPECT_EQ(text(lilv_port_get_symbol(world.plugin, port)), want.symbol);
        LilvNode* name = lilv_port_get_name(world.plugin, port);
        EXPECT_EQ(text(name), want.name);
        lilv_node_free(name);
        LilvNode *deflt = nullptr, *minimum = nullptr, *maximum = nullptr;
        lilv_port_get_range(world.plugin, port, &deflt, &minimum, &maximum);
        EXPECT_EQ(minimum != nullptr ? lilv_node_as_float(minimum) : NAN, want.minimum);
        EXPECT_EQ(maximum != nullptr ? lilv_node_as_float(maximum) : NAN, want.maximum);
        for (LilvNode* n : {deflt, minimum, maximum}) lilv_node_free(n);
        LilvNodes* units = lilv_port_get_value(world.plugin, port, unitKey);
        EXPECT_EQ(units != nullptr ? text(lilv_nodes_get_first(units)) : "<none>",
                  want.unit != nullptr ? want.unit : "<none>");
        lilv_nodes_free(units);
        EXPECT_EQ(lilv_port_has_property(world.plugin, port, enumeration), want.index == kStatePort);
    }

    const char* const labels[] = {"Listening",
                                  "Take in progress",
                                  "Armed, waiting for audio",
                                  "Armed, take in progress",
                                  "Loop playing",
                                  "Loop fading out",
                                  "Cue: choose its length",
                                  "Cue waiting for audio",
                                  "Cue recording",
                                  "Cue ready"};
    std::vector<std::string> got(std::size(labels), "<missing>");
    LilvScalePoints* points = lilv_port_get_scale_points(world.plugin, lilv_plugin_get_port_by_index(world.plugin, kStatePort));
    LILV_FOREACH (scale_points, it, points) {
        const LilvScalePoint* point = lilv_scale_points_get(points, it);
        const auto value = static_cast<std::size_t>(lilv_node_as_float(lilv_scale_point_get_value(point)));
        ASSERT_LT(value, got.size());
        got[value] = text(lilv_scale_point_get_label(point));
    }
    lilv_scale_points_free(points);
    EXPECT_EQ(got, std::vector<std::string>(std::begin(labels), std::end(labels)));
    for (LilvNode* n : {output, control, unitKey, enumeration}) lilv_node_free(n);
}

// What the output ports held after one block.
struct Shown {
    int state;
    float take, loop, position, level;
};

// A square wave of `amplitude` (its envelope holds the amplitude exactly), or silence.
std::vector<float> block(float amplitude) {
    std::vector<float> samples(kBlock);
    for (int i = 0; i < kBlock; ++i) samples[static_cast<std::size_t>(i)] = (i / 24) % 2 == 0 ? amplitude : -amplitude;
    return samples;
}

class Player {
public:
    explicit Player(const Lv2World& world) : instance_(world, kRate, kBlock) {}
    bool created() const { return instance_.created(); }
    void set(std::uint32_t port, float value) { instance_.setControl(port, value); }
    // `blocks` blocks of the square wave (0: silence), each one's ports kept.
    void play(int blocks, float amplitude) {
        for (int b = 0; b < blocks; ++b) {
            instance_.run(block(amplitude));
            const std::vector<float>& c = instance_.controls;
            shown.push_back({static_cast<int>(c[kStatePort]), c[kTakePort], c[kLoopPort], c[kPositionPort], c[kLevelPort]});
        }
    }
    std::vector<Shown> shown;

private:
    Lv2Instance instance_;
};

// The states in the order they were shown, each run of equal ones once.
std::vector<int> runsOf(const std::vector<Shown>& shown) {
    std::vector<int> runs;
    for (const Shown& s : shown)
        if (runs.empty() || runs.back() != s.state) runs.push_back(s.state);
    return runs;
}

// The first block showing `state` after block `from`.
std::size_t firstShowing(const std::vector<Shown>& shown, int state, std::size_t from = 0) {
    for (std::size_t i = from; i < shown.size(); ++i)
        if (shown[i].state == state) return i;
    ADD_FAILURE() << "state " << state << " never shown after block " << from;
    return shown.size() - 1;
}

// At 120 beats per minute (no transport) and 48 kHz, one bar is 96000 frames:
// 2 s, and a 256-frame block moves a one-bar loop on by 256 / 96000.
TEST(StatusPorts, ShowACaptureACueAndTwoReleasesInOrder) {
    const Lv2World world;
    ASSERT_NE(world.plugin, nullptr);
    Player p(world);
    ASSERT_TRUE(p.created());
    p.set(kGrabPort, 6.0f);  // "1 bar"
    p.play(20, 0.0f);
    p.set(kTimePort, 5.0f);  // "1 bar": armed before anything was heard
    p.play(20, 0.0f);
    p.play(560, 0.5f);  // 143360 frames of sound
    p.play(120, 0.0f);  // captured 0.5 s after the take's end
    p.set(kGrabPort, 11.0f);  // "Full" while looping: the cue menu
    p.play(20, 0.0f);
    p.set(kGrabPort, 6.0f);  // the cue's length, taking effect 0.35 s later
    p.play(80, 0.0f);
    p.play(100, 0.5f);  // the cue's take: one bar is recorded from its onset
    p.play(340, 0.0f);
    p.set(kTimePort, 0.0f);  // release, the cue ready
    p.play(20, 0.0f);
    p.set(kTimePort, 5.0f);  // the cue becomes the loop
    p.play(20, 0.0f);
    p.set(kTimePort, 0.0f);  // release, nothing pending
    p.play(20, 0.0f);
    p.play(20, 0.5f);  // a take heard while nothing is armed
    p.play(60, 0.0f);
    const std::vector<Shown>& s = p.shown;

    EXPECT_EQ(runsOf(s), (std::vector<int>{kListening, kArmedWaiting, kArmedTake, kLoopPlaying, kCueMenu, kCueWaiting,
                                          kCueRecording, kCueReady, kLoopFading, kCueReady, kLoopPlaying, kLoopFading,
                                          kListening, kTakeSounding, kListening}));

    // Silence before anything: nothing retained, the level at its floor.
    EXPECT_EQ(s[10].take, 0.0f);
    EXPECT_EQ(s[10].loop, 0.0f);
    EXPECT_EQ(s[10].position, 0.0f);
    EXPECT_EQ(s[10].level, -90.0f);
    // While the take sounds, its level: 20 log10(0.5).
    EXPECT_NEAR(s[300].level, -6.0206f, 1e-4f);
    EXPECT_EQ(s[300].take, 0.0f) << "nothing is retained before the capture";

    // The capture: the take ran on for the envelope's fall after the sound
    // (about 2918 frames from 0.5 to the threshold), the loop is one bar.
    const std::size_t captured = firstShowing(s, kLoopPlaying);
    EXPECT_NEAR(s[captured].take, (143360 + 2918) / 48000.0f, 2.0f / 48000.0f);
    EXPECT_EQ(s[captured].loop, 2.0f);
    EXPECT_GT(s[captured].position, 0.0f);
    EXPECT_LE(s[captured].position, 256.0f / 96000.0f);
    for (std::size_t i = captured + 1; i < captured + 10; ++i)
        EXPECT_NEAR(s[i].position - s[i - 1].position, 256.0f / 96000.0f, 1e-6f) << "block " << i;
    // "Full" plays the whole take, and choosing the cue's length keeps it.
    const std::size_t menu = firstShowing(s, kCueMenu);
    EXPECT_EQ(s[menu].loop, s[captured].take);
    EXPECT_EQ(s[firstShowing(s, kCueWaiting)].loop, s[captured].take);
    EXPECT_EQ(s[firstShowing(s, kCueRecording)].take, s[captured].take) << "the cue does not replace the take yet";

    // The cue loaded: one bar, both the take and the loop.
    const std::size_t loaded = firstShowing(s, kLoopPlaying, firstShowing(s, kLoopFading));
    EXPECT_EQ(s[loaded].take, 2.0f);
    EXPECT_EQ(s[loaded].loop, 2.0f);
    // Released with nothing pending: nothing retained any more.
    const std::size_t released = firstShowing(s, kListening, loaded);
    EXPECT_EQ(s[released].take, 0.0f);
    EXPECT_EQ(s[released].loop, 0.0f);
    EXPECT_EQ(s[released].position, 0.0f);
    EXPECT_NEAR(s[firstShowing(s, kTakeSounding)].level, -6.0206f, 1e-4f);
    EXPECT_EQ(s.back().level, -90.0f);
}

}  // namespace
