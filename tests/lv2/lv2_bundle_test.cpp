// The LV2 bundle as an LV2 host sees it through lilv: its description against
// the parameter and program tables, its presets against the VST programs, a
// render against the VST build's, and its state against the VST chunk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <lv2/atom/atom.h>
#include <lv2/state/state.h>

#include <lv2/presets/presets.h>
#include <lv2/time/time.h>

#include "engine/controls.h"
#include "engine/morrowvane.h"
#include "support/effect_driver.h"
#include "support/loaded_plugin.h"
#include "support/lv2_host.h"

using namespace morrowvane;

namespace {

using testing_host::EffectDriver;
using testing_host::LoadedPlugin;
using testing_host::Lv2Instance;
using testing_host::Lv2World;
using testing_host::TimePosition;

// Ports 0 to 3 are audio and 4 is the atom input, so parameter p sits at port 5 + p.
constexpr std::uint32_t kFirstControl = 5;
constexpr double kRate = 48000.0;
constexpr std::int32_t kBlock = 256;

std::string text(const LilvNode* node) { return node != nullptr ? lilv_node_as_string(node) : "<none>"; }

// The state the plug-in hands out through its own state interface.
std::vector<std::uint8_t> chunkOf(const Lv2Instance& instance) {
    // The interface is a static table of functions found by URI; the instance it works on is
    // passed separately, as the handle in the save call below.
    const auto* state = static_cast<const LV2_State_Interface*>(
        lilv_instance_get_extension_data(instance.instance(), LV2_STATE__interface));
    if (state == nullptr) return {};
    std::vector<std::uint8_t> stored;
    // Captures nothing, because LV2 wants a plain function pointer; the destination vector travels
    // through the handle. The bytes are copied since the value need not outlive the call, and
    // assign means a second store would replace the first.
    const auto store = [](LV2_State_Handle handle, std::uint32_t, const void* value, std::size_t size, std::uint32_t,
                          std::uint32_t) -> LV2_State_Status {
        auto* out = static_cast<std::vector<std::uint8_t>*>(handle);
        const auto* bytes = static_cast<const std::uint8_t*>(value);
        out->assign(bytes, bytes + size);
        return LV2_STATE_SUCCESS;
    };
    EXPECT_EQ(state->save(lilv_instance_get_handle(instance.instance()), store, &stored, 0, nullptr),
              LV2_STATE_SUCCESS);
    return stored;
}

// Normalised parameter values of a VST effect that took `chunk`.
std::vector<float> vstValuesFromChunk(const LoadedPlugin& library, std::vector<std::uint8_t> chunk) {
    // A fresh effect, so that nothing but the chunk sets its values. The chunk is a by-value
    // parameter because the dispatcher takes a pointer to non-const data.
    EffectDriver vst(library);
    EXPECT_EQ(testing_host::dispatch(vst.effect(), effSetChunk, 0, static_cast<VstIntPtr>(chunk.size()),
                                     chunk.data()),
              1);
    std::vector<float> values;
    for (VstInt32 i = 0; i < vst.effect()->numParams; ++i)
        values.push_back(vst.effect()->getParameter(vst.effect(), i));
    return values;
}

// googletest builds the fixture anew for each test. The tests assert world.plugin before they use
// it, and those that render or read through the VST build also assert vstLibrary.loaded().
class Lv2Bundle : public ::testing::Test {
protected:
    Lv2World world;
    const Morrowvane table;  // the tables both builds are made from
    LoadedPlugin vstLibrary;
};

TEST_F(Lv2Bundle, DescribesEveryPortWithTheParameterTable) {
    ASSERT_NE(world.plugin, nullptr) << "the bundle does not describe the plug-in";
    const LilvPlugin* plugin = world.plugin;
    // The five output ports follow (status_ports_test.cpp).
    ASSERT_EQ(lilv_plugin_get_num_ports(plugin), kFirstControl + static_cast<std::uint32_t>(table.parameterCount()) + 5);
    LilvNode* audio = world.uri(LILV_URI_AUDIO_PORT);
    LilvNode* input = world.uri(LILV_URI_INPUT_PORT);
    LilvNode* output = world.uri(LILV_URI_OUTPUT_PORT);
    LilvNode* atom = world.uri(LV2_ATOM__AtomPort);
    LilvNode* control = world.uri(LILV_URI_CONTROL_PORT);
    LilvNode* enumeration = world.uri(LV2_CORE__enumeration);
    LilvNode* integer = world.uri(LV2_CORE__integer);
    // Ports 0 and 1 are the audio inputs, 2 and 3 the outputs.
    for (std::uint32_t i = 0; i < 4; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        EXPECT_TRUE(lilv_port_is_a(plugin, port, audio)) << i;
        EXPECT_TRUE(lilv_port_is_a(plugin, port, i < 2 ? input : output)) << i;
    }
    const LilvPort* transport = lilv_plugin_get_port_by_index(plugin, 4);
    EXPECT_TRUE(lilv_port_is_a(plugin, transport, atom) && lilv_port_is_a(plugin, transport, input));
    LilvNode* position = world.uri(LV2_TIME__Position);
    EXPECT_TRUE(lilv_port_supports_event(plugin, transport, position));
    lilv_node_free(position);

    // The three arrays are indexed by port number, not by parameter, because lilv fills one entry
    // for every port, audio ones included. The declarators are initialised left to right, so
    // minimum.size() is already valid for the other two.
    std::vector<float> minimum(lilv_plugin_get_num_ports(plugin)), maximum(minimum.size()), defaults(minimum.size());
    lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), defaults.data());
    for (int p = 0; p < table.parameterCount(); ++p) {
        const zrn::Parameter& want = table.parameters[static_cast<std::size_t>(p)];
        const std::uint32_t index = kFirstControl + static_cast<std::uint32_t>(p);
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, index);
        SCOPED_TRACE(want.name);
        EXPECT_TRUE(lilv_port_is_a(plugin, port, control) && lilv_port_is_a(plugin, port, input));
        EXPECT_EQ(text(lilv_port_get_symbol(plugin, port)), want.id);
        // The name is a new node that the caller frees, while the symbol above belongs to the port
        // and must not be freed.
        LilvNode* name = lilv_port_get_name(plugin, port);
        EXPECT_EQ(text(name), want.name);
        lilv_node_free(name);
        const bool isChoice = want.kind == zrn::ParameterKind::Choice;
        EXPECT_EQ(defaults[index], want.defaultValue);
        // A choice is carried as the index of its label, so its range is 0 to the count less one:
        // four labels give 0 to 3. Other parameters use the table's plain limits.
        EXPECT_EQ(minimum[index], isChoice ? 0.0f : want.minValue);
        EXPECT_EQ(maximum[index], isChoice ? static_cast<float>(want.choiceCount() - 1) : want.maxValue);
        EXPECT_EQ(lilv_port_has_property(plugin, port, enumeration), isChoice);
        EXPECT_EQ(lilv_port_has_property(plugin, port, integer), isChoice);

        // One slot per label. When choiceCount() is 0 there are no slots, and any scale point on
        // the port fails the bounds check below.
        std::vector<std::string> labels(static_cast<std::size_t>(want.choiceCount()));
        LilvScalePoints* points = lilv_port_get_scale_points(plugin, port);
        std::size_t seen = 0;
        LILV_FOREACH (scale_points, it, points) {
            const LilvScalePoint* point = lilv_scale_points_get(points, it);
            const float value = lilv_node_as_float(lilv_scale_point_get_value(point));
            const auto slot = static_cast<std::size_t>(value);
            // The round trip through an integer proves the value whole: 2.5 would become slot 2
            // and compare as 2.0.
            ASSERT_EQ(static_cast<float>(slot), value);
            ASSERT_LT(slot, labels.size());
            // Filed by value, so the order in which lilv returns the points does not matter.
            labels[slot] = text(lilv_scale_point_get_label(point));
            ++seen;
        }
        lilv_scale_points_free(points);
        // Catches a missing or surplus point. If two points share a value the count can still
        // match, but then a slot stays empty and the next comparison fails.
        EXPECT_EQ(seen, labels.size());
        EXPECT_EQ(labels, want.choices) << "the labels the VST build displays";
    }
    for (LilvNode* n : {audio, input, output, atom, control, enumeration, integer}) lilv_node_free(n);
}

TEST_F(Lv2Bundle, NeedsOnlyUridMapAndOffersState) {
    ASSERT_NE(world.plugin, nullptr);
    LilvNodes* required = lilv_plugin_get_required_features(world.plugin);
    // An assertion rather than an expectation, because the next line reads the first node of the
    // collection.
    ASSERT_EQ(lilv_nodes_size(required), 1u);
    EXPECT_EQ(text(lilv_nodes_get(required, lilv_nodes_begin(required))), LV2_URID__map);
    lilv_nodes_free(required);
    LilvNode* hardRt = world.uri(LV2_CORE__hardRTCapable);
    LilvNode* stateInterface = world.uri(LV2_STATE__interface);
    EXPECT_TRUE(lilv_plugin_has_feature(world.plugin, hardRt));
    EXPECT_TRUE(lilv_plugin_has_extension_data(world.plugin, stateInterface));
    EXPECT_FALSE(lilv_plugin_has_latency(world.plugin));
    lilv_node_free(hardRt);
    lilv_node_free(stateInterface);
}

TEST_F(Lv2Bundle, PresetsHoldTheFactoryProgramsValues) {
    ASSERT_NE(world.plugin, nullptr);
    ASSERT_TRUE(vstLibrary.loaded()) << vstLibrary.error();
    LilvNode* presetClass = world.uri(LV2_PRESETS__Preset);
    LilvNodes* presets = lilv_plugin_get_related(world.plugin, presetClass);
    lilv_node_free(presetClass);
    // Equal counts, together with the check in the loop that each program's URI is among the
    // presets, leave no room for an extra or missing preset.
    ASSERT_EQ(lilv_nodes_size(presets), table.programs.size());
    for (std::size_t program = 0; program < table.programs.size(); ++program) {
        SCOPED_TRACE(table.programs[program].name);
        // A preset's URI ends in the index of its program, so the order of the programs in the
        // table is part of what saved sessions refer to.
        const std::string uri = "urn:fernwhistle:morrowvane:preset:" + std::to_string(program);
        LilvNode* preset = world.uri(uri.c_str());
        ASSERT_TRUE(lilv_nodes_contains(presets, preset));
        // Finding the presets reads only the bundle's index of them. The label and values live in
        // the preset's own data, which has to be loaded before a state can be built from it.
        lilv_world_load_resource(world.world, preset);
        LilvState* state = lilv_state_new_from_world(world.world, &testing_host::urisMap(), preset);
        lilv_node_free(preset);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(std::string(lilv_state_get_label(state)), table.programs[program].name);

        // Start elsewhere, so that a preset that changes nothing shows.
        Lv2Instance lv2(world, kRate, kBlock);
        ASSERT_TRUE(lv2.created());
        for (int p = 0; p < table.parameterCount(); ++p)
            lv2.setControl(kFirstControl + static_cast<std::uint32_t>(p),
                           table.parameters[static_cast<std::size_t>(p)].maxValue);
        // An LV2 plug-in reads its control ports when a block runs, so the maximum values take
        // hold only here.
        lv2.run(std::vector<float>(64, 0.0f));
        lv2.restoreState(state);
        lilv_state_free(state);
        // Another block, so that port values set by the preset reach the effect before its state
        // is read.
        lv2.run(std::vector<float>(64, 0.0f));

        EffectDriver vst(vstLibrary);
        testing_host::dispatch(vst.effect(), effSetProgram, 0, static_cast<VstIntPtr>(program));
        std::vector<float> want;
        for (int p = 0; p < table.parameterCount(); ++p) want.push_back(vst.effect()->getParameter(vst.effect(), p));
        // Both sides end as getParameter values of a VST effect: the LV2 state is fed into one as
        // a chunk, the other selects the program. That allows an exact comparison without a
        // tolerance.
        EXPECT_EQ(vstValuesFromChunk(vstLibrary, chunkOf(lv2)), want);
    }
    lilv_nodes_free(presets);
}

// --- rendering ---

struct Change {
    // Index of the block before which the change is made.
    int block;
    morrowvane::ParameterIndex parameter;
    // In the parameter's own units or, for a choice, the index of its label; automate converts it
    // for the VST effect.
    float plain;
};

// Arms a one-bar loop while the transport plays, bends it, then releases it.
const Change kAutomation[] = {
    {12, morrowvane::kTime, 5.0f},         {12, morrowvane::kGrabDivision, 6.0f}, {90, morrowvane::kPitch, -12.0f},
    {90, morrowvane::kGrain, 45.0f},       {120, morrowvane::kGate, 3.0f},        {150, morrowvane::kLfo, 20.0f},
    {170, morrowvane::kPitch, 7.25f},      {200, morrowvane::kTime, 0.0f},
};
// 230 blocks of 256 frames are 58880 frames, about 1.23 s. The last change comes at block 200,
// which leaves 30 blocks to compare after the release.
constexpr int kBlocks = 230;

// The changes of `block`, to the VST effect in normalised values and to each
// LV2 instance's control ports in plain ones.
void automate(int block, const Morrowvane& table, EffectDriver& vst, std::initializer_list<Lv2Instance*> lv2) {
    for (const Change& c : kAutomation) {
        // Several changes can share a block, so the search goes on after a match: block 12 sets
        // both kTime and kGrabDivision.
        if (c.block != block) continue;
        const zrn::Parameter& p = table.parameters[static_cast<std::size_t>(c.parameter)];
        // Both formats start from the same plain value, and the table's conversion is the one the
        // VST side needs. A rounding difference between the two paths would show up as differing
        // output bits.
        vst.effect()->setParameter(vst.effect(), c.parameter, p.toNormalised(c.plain));
        for (Lv2Instance* instance : lv2) instance->setControl(kFirstControl + static_cast<std::uint32_t>(c.parameter), c.plain);
    }
}

// A tone with a little noise, different in every block.
std::vector<float> inputBlock(int block) {
    std::vector<float> samples(kBlock);
    // Seeded from the block number alone, so a given block has the same samples in every call and
    // every test.
    std::uint32_t noise = 0x9e3779b9u ^ static_cast<std::uint32_t>(block);
    for (int i = 0; i < kBlock; ++i) {
        noise = noise * 1664525u + 1013904223u;
        // Time counts from the start of the render, so the tone's phase runs on across blocks:
        // block 1 begins at 256 / 48000 s.
        const double t = (block * kBlock + i) / kRate;
        // The top 24 bits of the noise divided by 2^24 lie in [0, 1); centred and scaled they give
        // at most 0.025 either way, so the sum stays within 0.425. The unsigned generator wraps by
        // definition.
        samples[static_cast<std::size_t>(i)] = static_cast<float>(
            0.4 * std::sin(2.0 * M_PI * 220.0 * t) + 0.05 * (static_cast<double>(noise >> 8) / 16777216.0 - 0.5));
    }
    return samples;
}

TEST_F(Lv2Bundle, RendersTheVstBuildsBitsForTheSameTransportAndAutomation) {
    ASSERT_NE(world.plugin, nullptr);
    ASSERT_TRUE(vstLibrary.loaded()) << vstLibrary.error();
    Lv2Instance lv2(world, kRate, kBlock);
    ASSERT_TRUE(lv2.created());
    // The same transport at 4 bytes past an 8-byte boundary, as Ardour sends it.
    Lv2Instance shifted(world, kRate, kBlock);
    ASSERT_TRUE(shifted.created());
    shifted.sequenceOffset = 4;
    EffectDriver vst(vstLibrary);
    ASSERT_TRUE(vst.created());
    // Block size and rate are both set before the first block, as the LV2 instances got theirs on
    // construction.
    testing_host::dispatch(vst.effect(), effSetBlockSize, 0, kBlock);
    vst.resumeAt(static_cast<float>(kRate));
    vst.hasTime = true;

    bool effectActed = false;
    // Position of the block's first frame in quarter notes. It is accumulated rather than computed
    // from the frame number, because the tempo changes on the way.
    double quarters = 0.0;
    for (int block = 0; block < kBlocks; ++block) {
        automate(block, table, vst, {&lv2, &shifted});
        const double frame = static_cast<double>(block) * kBlock;
        // The tempo changes while the loop plays.
        const double tempo = block < 100 ? 120.0 : 150.0;
        // Four quarters make a bar in 4/4. This render only reaches about 2.8 quarters (100 blocks
        // at 120 and 130 at 150 beats per minute), so bar stays 0; a longer one would move on.
        const auto bar = static_cast<std::int64_t>(std::floor(quarters / 4.0));
        vst.time = VstTimeInfo{};
        // A VST effect may only read the time fields whose flags are set, so a field filled in
        // below needs its flag here.
        vst.time.flags = kVstTransportPlaying | kVstTempoValid | kVstPpqPosValid | kVstBarsValid | kVstTimeSigValid;
        vst.time.tempo = tempo;
        vst.time.ppqPos = quarters;
        vst.time.barStartPos = static_cast<double>(bar) * 4.0;
        vst.time.samplePos = frame;
        vst.time.sampleRate = kRate;
        vst.time.timeSigNumerator = 4;
        vst.time.timeSigDenominator = 4;
        TimePosition position;
        position.bar = bar;
        // The same place said in two ways: VST has an absolute position and the bar's start, LV2 a
        // bar number and the beat within it. At 5.5 quarters that would be barStartPos 4 against
        // bar 1, barBeat 1.5.
        position.barBeat = quarters - static_cast<double>(bar) * 4.0;
        position.frame = frame;
        position.beatsPerMinute = tempo;

        const std::vector<float> input = inputBlock(block);
        vst.run(input);
        lv2.run(input, position);
        shifted.run(input, position);
        // Compares bits, not values: 0.0 and -0.0 differ here, while NaNs of the same bits match.
        // It stops at the first differing block, since the effect carries its past along and later
        // blocks would mostly repeat the failure.
        ASSERT_EQ(std::memcmp(lv2.left().data(), vst.left().data(), kBlock * sizeof(float)), 0) << "block " << block;
        ASSERT_EQ(std::memcmp(lv2.right().data(), vst.right().data(), kBlock * sizeof(float)), 0) << "block " << block;
        ASSERT_EQ(std::memcmp(shifted.left().data(), vst.left().data(), kBlock * sizeof(float)), 0)
            << "shifted, block " << block;
        ASSERT_EQ(std::memcmp(shifted.right().data(), vst.right().data(), kBlock * sizeof(float)), 0)
            << "shifted, block " << block;
        for (int i = 0; i < kBlock; ++i) effectActed |= vst.left()[static_cast<std::size_t>(i)] != input[static_cast<std::size_t>(i)];
        // Advanced only after all three have run, and by the tempo this block was played at: 256 /
        // 48000 * 120 / 60 is about 0.0107 quarters, at 150 about 0.0133.
        quarters += kBlock / kRate * tempo / 60.0;
    }
    EXPECT_TRUE(effectActed) << "the render never left the input alone, so it compares nothing";
}

// A host that offers no feature at all (lv2apply) still gets the effect: the
// render of a VST host without time info, whatever the atom port holds, and a
// state interface that answers "no feature" rather than touching a map.
TEST_F(Lv2Bundle, WithNoFeaturesRendersAsAHostWithoutTimeInfoAndRefusesState) {
    ASSERT_NE(world.plugin, nullptr);
    ASSERT_TRUE(vstLibrary.loaded()) << vstLibrary.error();
    // Three renders have to agree: this instance without features, one with the map but no
    // position sent, and a VST effect whose host never sets hasTime.
    Lv2Instance bare(world, kRate, kBlock, testing_host::HostFeatures::None);
    ASSERT_TRUE(bare.created()) << "instantiate refused a host without urid:map";
    Lv2Instance mapped(world, kRate, kBlock);
    ASSERT_TRUE(mapped.created());
    EffectDriver vst(vstLibrary);
    ASSERT_TRUE(vst.created());
    testing_host::dispatch(vst.effect(), effSetBlockSize, 0, kBlock);
    vst.resumeAt(static_cast<float>(kRate));

    bool effectActed = false;
    // Ends before the changes at blocks 170 and 200, so the second pitch change and the release
    // play no part here.
    for (int block = 0; block < 160; ++block) {
        automate(block, table, vst, {&bare, &mapped});
        // Positions in ids the bare instance never got a map for.
        TimePosition position;
        // A tempo and a bar that moves every 8 blocks, sent to the bare instance only. If it took
        // any notice of them, its output could drift from the other two.
        position.beatsPerMinute = 97.0;
        position.bar = block / 8;
        const std::vector<float> input = inputBlock(block);
        vst.run(input);
        bare.run(input, position);
        mapped.run(input);
        for (const Lv2Instance* lv2 : {&bare, &mapped}) {
            const char* which = lv2 == &bare ? "no features" : "with the map";
            ASSERT_EQ(std::memcmp(lv2->left().data(), vst.left().data(), kBlock * sizeof(float)), 0)
                << which << ", block " << block;
            ASSERT_EQ(std::memcmp(lv2->right().data(), vst.right().data(), kBlock * sizeof(float)), 0)
                << which << ", block " << block;
        }
        for (int i = 0; i < kBlock; ++i) effectActed |= vst.left()[static_cast<std::size_t>(i)] != input[static_cast<std::size_t>(i)];
    }
    EXPECT_TRUE(effectActed) << "the render never left the input alone, so it compares nothing";

    const auto* state = static_cast<const LV2_State_Interface*>(
        lilv_instance_get_extension_data(bare.instance(), LV2_STATE__interface));
    // The interface is offered even without the map; the refusal has to come from save and restore
    // themselves.
    ASSERT_NE(state, nullptr);
    // Shared by both callbacks through the handle, so a single check covers save and restore.
    int calls = 0;
    const auto store = [](LV2_State_Handle handle, std::uint32_t, const void*, std::size_t, std::uint32_t,
                          std::uint32_t) -> LV2_State_Status {
        ++*static_cast<int*>(handle);
        return LV2_STATE_SUCCESS;
    };
    const auto retrieve = [](LV2_State_Handle handle, std::uint32_t, std::size_t*, std::uint32_t*,
                             std::uint32_t*) -> const void* {
        ++*static_cast<int*>(handle);
        // Null tells the plug-in that the host holds no such key, should it ask after all.
        return nullptr;
    };
    LV2_Handle handle = lilv_instance_get_handle(bare.instance());
    // No features are passed with the call either, so there is no map to be found here.
    EXPECT_EQ(state->save(handle, store, &calls, 0, nullptr), LV2_STATE_ERR_NO_FEATURE);
    EXPECT_EQ(state->restore(handle, retrieve, &calls, 0, nullptr), LV2_STATE_ERR_NO_FEATURE);
    EXPECT_EQ(calls, 0) << "the state asked the host for a key it has no id for";
    // And the effect still runs after the refusals.
    bare.run(inputBlock(0));
}

// --- state ---

TEST_F(Lv2Bundle, SavesTheVstChunkAndRestoresItThroughSavedText) {
    ASSERT_NE(world.plugin, nullptr);
    ASSERT_TRUE(vstLibrary.loaded()) << vstLibrary.error();
    Lv2Instance first(world, kRate, kBlock);
    ASSERT_TRUE(first.created());
    // The block number has no meaning in this list; the changes are all made at once. 110.5 and
    // -3.75 are held exactly by a float, so the port values themselves lose nothing to rounding.
    const Change settings[] = {{0, morrowvane::kTime, 6.0f}, {0, morrowvane::kGrain, 110.5f},
                               {0, morrowvane::kPitch, -3.75f}, {0, morrowvane::kGrabDivision, 2.0f}};
    EffectDriver vst(vstLibrary);
    for (const Change& c : settings) {
        first.setControl(kFirstControl + static_cast<std::uint32_t>(c.parameter), c.plain);
        vst.effect()->setParameter(vst.effect(), c.parameter,
                                   table.parameters[static_cast<std::size_t>(c.parameter)].toNormalised(c.plain));
    }
    // setParameter reaches the VST effect directly, but the LV2 ports are read only when a block
    // runs. Without this the chunk would miss the settings.
    first.run(std::vector<float>(64, 0.0f));
    const std::vector<std::uint8_t> chunk = chunkOf(first);
    EXPECT_EQ(chunk, testing_host::chunkOf(vst.effect())) << "the same chunk as the VST build";

    LilvState* saved = first.saveState();
    ASSERT_NE(saved, nullptr);
    // Mapped ids mean something only within this process, so the text needs the unmap to write
    // URIs, and reading it back needs the map. The returned string belongs to the caller and goes
    // back through lilv_free.
    char* saveText = lilv_state_to_string(world.world, &testing_host::urisMap(), &testing_host::urisUnmap(), saved,
                                          "urn:fernwhistle:test-state", nullptr);
    lilv_state_free(saved);
    ASSERT_NE(saveText, nullptr);
    LilvState* reloaded = lilv_state_new_from_string(world.world, &testing_host::urisMap(), saveText);
    lilv_free(saveText);
    ASSERT_NE(reloaded, nullptr);

    Lv2Instance second(world, kRate, kBlock);
    ASSERT_TRUE(second.created());
    second.restoreState(reloaded);
    lilv_state_free(reloaded);
    EXPECT_EQ(chunkOf(second), chunk) << "restored before any block";
    // The block makes the effect read its control ports. Had the restore left them at other values
    // than the chunk's, they would now overwrite what was restored.
    second.run(std::vector<float>(64, 0.0f));
    EXPECT_EQ(chunkOf(second), chunk) << "and the restored ports change nothing";
    // controls is indexed by port and holds the output ports too, so this also relies on both
    // instances having run the same 64 silent frames.
    EXPECT_EQ(second.controls, first.controls);
}

// One answer a host can give to restore, and the status it must lead to.
struct MalformedCase {
    const char* what;
    // False makes retrieve return null, and then chunkType and keep have no effect.
    bool present;
    // Chooses the type reported with the bytes: an atom Chunk, or a String for the mismatch.
    bool chunkType;
    std::size_t keep;  // bytes of a valid chunk handed over; kGarbage for a made-up one
    LV2_State_Status expected;
};
// The largest size_t, which no real length can equal.
constexpr std::size_t kGarbage = ~std::size_t{0};

void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.what; }

// Lv2Bundle is already a ::testing::Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class MalformedState : public Lv2Bundle, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedState, IsRefusedAndKeepsTheValues) {
    const MalformedCase& c = GetParam();
    ASSERT_NE(world.plugin, nullptr);
    Lv2Instance donor(world, kRate, kBlock);
    // The donor differs from the target in grain and the target has its own pitch, so even a
    // partly applied chunk would change what the target saves.
    donor.setControl(kFirstControl + morrowvane::kGrain, 77.0f);
    donor.run(std::vector<float>(64, 0.0f));
    std::vector<std::uint8_t> bytes = chunkOf(donor);
    // Has to be tested before the truncation: min(kGarbage, size) would keep the whole valid
    // chunk. The min itself stops resize from padding a short chunk with zeros.
    if (c.keep == kGarbage) bytes.assign(40, 0x5a);
    else bytes.resize(std::min(c.keep, bytes.size()));

    Lv2Instance target(world, kRate, kBlock);
    target.setControl(kFirstControl + morrowvane::kPitch, 5.0f);
    // Brings the pitch into the effect, so that the chunk kept for comparison holds a value of the
    // target's own.
    target.run(std::vector<float>(64, 0.0f));
    const std::vector<std::uint8_t> before = chunkOf(target);

    // Carries the case and the bytes to retrieve, which has to be a plain function and so captures
    // nothing. Both outlive the restore call, as does the pointer retrieve returns.
    struct Source {
        const MalformedCase* c;
        const std::vector<std::uint8_t>* bytes;
    } source{&c, &bytes};
    const auto retrieve = [](LV2_State_Handle handle, std::uint32_t, std::size_t* size, std::uint32_t* type,
                             std::uint32_t* flags) -> const void* {
        const auto* s = static_cast<const Source*>(handle);
        if (!s->c->present) return nullptr;
        *size = s->bytes->size();
        *type = testing_host::urisMap().map(nullptr, s->c->chunkType ? LV2_ATOM__Chunk : LV2_ATOM__String);
        *flags = LV2_STATE_IS_POD;
        return s->bytes->data();
    };
    const auto* state = static_cast<const LV2_State_Interface*>(
        lilv_instance_get_extension_data(target.instance(), LV2_STATE__interface));
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->restore(lilv_instance_get_handle(target.instance()), retrieve, &source, 0, nullptr), c.expected);
    // A refusal must come before any value is touched: the status alone would not show a restore
    // that failed halfway.
    EXPECT_EQ(chunkOf(target), before);
}

// "not a chunk" pairs the wrong type with made-up bytes and expects the type error, so the type
// has to be judged before the contents. With the right type the same bytes give the unknown error.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedState,
    ::testing::Values(MalformedCase{"no chunk saved", false, true, 0, LV2_STATE_ERR_NO_PROPERTY},
                      MalformedCase{"not a chunk", true, false, kGarbage, LV2_STATE_ERR_BAD_TYPE},
                      MalformedCase{"empty", true, true, 0, LV2_STATE_ERR_UNKNOWN},
                      MalformedCase{"header alone", true, true, 12, LV2_STATE_ERR_UNKNOWN},
                      MalformedCase{"made-up bytes", true, true, kGarbage, LV2_STATE_ERR_UNKNOWN}));

}  // namespace
