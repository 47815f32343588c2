// Saved state through the loaded library: what one build writes, every build
// reads back, bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/loaded_plugin.h"

using namespace testing_host;

namespace {

std::vector<std::uint32_t> cellBits(AEffect* e) {
    std::vector<std::uint32_t> bits;
    for (int i = 0; i < e->numParams; ++i) bits.push_back(std::bit_cast<std::uint32_t>(e->getParameter(e, i)));
    return bits;
}

class StateChunkBoundary : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(plugin.loaded()) << plugin.error(); }
    AEffect* create() {
        AEffect* e = plugin.create(nullptr);
        if (e != nullptr) effects.push_back(e);
        return e;
    }
    void TearDown() override {
        for (AEffect* e : effects) closeEffect(e);
    }
    LoadedPlugin plugin;
    std::vector<AEffect*> effects;
};

// Written once by the native build. The cells include a value whose plain value
// is not exact (Dry/Wet), one whose plain value is subnormal (LFO) and a choice
// cell between two labels (Grab Division), so any build that maps, rounds or
// encodes differently breaks the byte comparison.
const float kFixtureCells[8] = {0.123456f, 7.0f / 12.0f, 0.5f, 0.3f, 0.1f, 0.77f, 1e-40f, 0.5f};

std::vector<std::uint8_t> fixture() {
    std::ifstream file(MORROWVANE_SOURCE_DIR "/tests/data/state-v2.chunk", std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST_F(StateChunkBoundary, WritingTheFixtureStateGivesTheFixtureBytes) {
    const std::vector<std::uint8_t> expected = fixture();
    ASSERT_EQ(expected.size(), 122u);
    AEffect* e = create();
    ASSERT_NE(e, nullptr);
    for (int i = 0; i < 8; ++i) e->setParameter(e, i, kFixtureCells[i]);
    EXPECT_EQ(chunkOf(e), expected);
}

TEST_F(StateChunkBoundary, ReadingTheFixtureGivesTheFixtureCells) {
    std::vector<std::uint8_t> bytes = fixture();
    ASSERT_EQ(bytes.size(), 122u);
    AEffect* e = create();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(dispatch(e, effSetChunk, 0, static_cast<VstIntPtr>(bytes.size()), bytes.data()), 1);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(std::bit_cast<std::uint32_t>(e->getParameter(e, i)), std::bit_cast<std::uint32_t>(kFixtureCells[i]))
            << "parameter " << i;
}

// Many states, each written by one instance and read by a fresh one: every cell
// comes back bit for bit and the second instance writes the same bytes.
TEST_F(StateChunkBoundary, RoundTripIntoASecondInstanceIsExact) {
    std::uint32_t seed = 12345;
    const auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    const float special[] = {0.0f, 1.0f, 0.5f, 0x1p-24f, 0.99999994f, 1e-30f, 1.0f / 3.0f};
    for (int round = 0; round < 64; ++round) {
        AEffect* a = create();
        AEffect* b = create();
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        for (int i = 0; i < 8; ++i)
            a->setParameter(a, i, round < 7 ? special[(round + i) % 7] : next());
        std::vector<std::uint8_t> bytes = chunkOf(a);
        ASSERT_EQ(bytes.size(), 122u);
        EXPECT_EQ(dispatch(b, effSetChunk, 0, static_cast<VstIntPtr>(bytes.size()), bytes.data()), 1);
        EXPECT_EQ(cellBits(b), cellBits(a)) << "round " << round;
        EXPECT_EQ(chunkOf(b), bytes) << "round " << round;
    }
}

TEST_F(StateChunkBoundary, TheChunkPointerStaysValidUntilTheNextRequest) {
    AEffect* e = create();
    ASSERT_NE(e, nullptr);
    void* data = nullptr;
    ASSERT_EQ(dispatch(e, effGetChunk, 0, 0, &data), 122);
    const std::vector<std::uint8_t> copy(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + 122);
    e->setParameter(e, 4, 0.0f);
    dispatch(e, effSetProgram, 0, 2);
    EXPECT_EQ(std::vector<std::uint8_t>(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + 122), copy)
        << "only the next get-chunk rebuilds the bytes";
}

}  // namespace
