// The LV2 transport reader: time:Position objects on the atom input made into
// the block's tempo, musical position and playing flag, and carried on by the
// frames played while the host sends nothing.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include <lv2/atom/forge.h>
#include <lv2/time/time.h>

#include "lv2/transport.h"
#include "support/lv2_host.h"

namespace {

constexpr double kRate = 48000.0;

struct Sent {
    std::int64_t frame;  // inside the block
    double beatsPerMinute;
    double speed;
    std::int64_t bar;
    double barBeat;
    double beatsPerBar;
    int beatUnit;
};

struct Block {
    std::uint32_t frames;
    std::vector<Sent> positions;
};

struct Want {
    bool hasTime;
    bool playing;
    double tempo;
    double ppq;
    double barStart;
};

struct TransportCase {
    const char* what;
    std::vector<Block> blocks;
    Want last;  // what the last block sees
};

void PrintTo(const TransportCase& c, std::ostream* os) { *os << c.what; }

class Sequence {
public:
    explicit Sequence(const std::vector<Sent>& positions) {
        LV2_URID_Map& map = testing_host::urisMap();
        const auto id = [&map](const char* uri) { return map.map(nullptr, uri); };
        lv2_atom_forge_init(&forge_, &map);
        lv2_atom_forge_set_buffer(&forge_, buffer_, sizeof buffer_);
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head(&forge_, &sequence, 0);
        for (const Sent& s : positions) {
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time(&forge_, s.frame);
            lv2_atom_forge_object(&forge_, &object, 0, id(LV2_TIME__Position));
            lv2_atom_forge_key(&forge_, id(LV2_TIME__beatsPerMinute));
            lv2_atom_forge_float(&forge_, static_cast<float>(s.beatsPerMinute));
            lv2_atom_forge_key(&forge_, id(LV2_TIME__speed));
            lv2_atom_forge_float(&forge_, static_cast<float>(s.speed));
            lv2_atom_forge_key(&forge_, id(LV2_TIME__bar));
            lv2_atom_forge_long(&forge_, s.bar);
            lv2_atom_forge_key(&forge_, id(LV2_TIME__barBeat));
            lv2_atom_forge_float(&forge_, static_cast<float>(s.barBeat));
            lv2_atom_forge_key(&forge_, id(LV2_TIME__beatsPerBar));
            lv2_atom_forge_float(&forge_, static_cast<float>(s.beatsPerBar));
            lv2_atom_forge_key(&forge_, id(LV2_TIME__beatUnit));
            lv2_atom_forge_int(&forge_, s.beatUnit);
            lv2_atom_forge_pop(&forge_, &object);
        }
        lv2_atom_forge_pop(&forge_, &sequence);
    }
    const LV2_Atom_Sequence* get() const { return reinterpret_cast<const LV2_Atom_Sequence*>(buffer_); }

private:
    alignas(8) std::uint8_t buffer_[2048] = {};
    LV2_Atom_Forge forge_{};
};

class TransportReading : public ::testing::TestWithParam<TransportCase> {};

TEST_P(TransportReading, GivesEachBlockItsPosition) {
    const TransportCase& c = GetParam();
    lv2layer::Transport transport{lv2layer::TimeUris(testing_host::urisMap())};
    ProcessContext context;
    for (const Block& block : c.blocks) {
        const Sequence events(block.positions);
        transport.beginBlock(events.get(), block.frames, kRate);
        context = ProcessContext{};
        transport.fill(context);
        transport.endBlock(block.frames, kRate);
    }
    const Want& w = c.last;
    EXPECT_EQ(context.hasTimeInfo, w.hasTime);
    EXPECT_EQ(context.tempoValid, w.hasTime);
    EXPECT_EQ(context.ppqPositionValid, w.hasTime);
    EXPECT_EQ(context.isPlaying, w.playing);
    EXPECT_DOUBLE_EQ(context.tempo, w.tempo);
    EXPECT_DOUBLE_EQ(context.ppqPosition, w.ppq);
    EXPECT_DOUBLE_EQ(context.barStartPosition, w.barStart);
}

const Sent kBar3{0, 140.0, 1.0, 3, 1.5, 4.0, 4};

INSTANTIATE_TEST_SUITE_P(
    Cases, TransportReading,
    ::testing::Values(
        TransportCase{"nothing sent: the framework's defaults", {{256, {}}}, {false, false, 120.0, 0.0, 0.0}},
        TransportCase{"a position at the first frame", {{256, {kBar3}}}, {true, true, 140.0, 13.5, 12.0}},
        TransportCase{"stopped", {{256, {{0, 90.0, 0.0, 2, 0.0, 4.0, 4}}}}, {true, false, 90.0, 8.0, 8.0}},
        TransportCase{"carried on by the frames played: one beat",
                      {{24000, {{0, 120.0, 1.0, 0, 2.0, 4.0, 4}}}, {256, {}}},
                      {true, true, 120.0, 3.0, 0.0}},
        TransportCase{"carried over the bar line",
                      {{24000, {{0, 120.0, 1.0, 1, 3.5, 4.0, 4}}}, {256, {}}},
                      {true, true, 120.0, 8.5, 8.0}},
        TransportCase{"stopped stays put", {{24000, {{0, 120.0, 0.0, 1, 1.0, 4.0, 4}}}, {256, {}}},
                      {true, false, 120.0, 5.0, 4.0}},
        TransportCase{"inside the block: from the next block on, moved to its start",
                      {{256, {kBar3}}, {48000, {{24000, 60.0, 1.0, 5, 0.0, 4.0, 4}}}, {256, {}}},
                      {true, true, 60.0, 20.5, 20.0}},
        TransportCase{"inside the block: this block keeps the carried one",
                      {{24000, {kBar3, {12000, 60.0, 1.0, 9, 0.0, 4.0, 4}}}},
                      {true, true, 140.0, 13.5, 12.0}},
        TransportCase{"six eighths to the bar, counted in quarters",
                      {{256, {{0, 100.0, 1.0, 2, 3.0, 6.0, 8}}}},
                      {true, true, 100.0, 7.5, 6.0}}));

}  // namespace
