// The state chunk, byte by byte: what is written, what is accepted, what is
// applied when a chunk is old, foreign, damaged or cut short.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/controls.h"
#include "engine/morrowvane.h"
#include "framework/plugin.h"
#include "support/failing_allocator.h"

using namespace morrowvane;

namespace {

// Pins down the saved state format from both sides. Writer tests compare the output with fixed
// bytes and sizes, while reader tests feed it chunks assembled by hand, so a mistake shared by
// writer and reader cannot cancel out. StateProbe holds the normalised cells and records the
// notifications and effect bytes it receives. The reader applies entries as it goes, so a chunk
// cut short is refused yet leaves its earlier entries in place; stateChanged is raised for
// accepted chunks alone.
constexpr int kGrab = morrowvane::kGrabDivision;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Morrowvane's parameter table on a probe that records what the reader does.
class StateProbe : public zrn::Plugin {
public:
    StateProbe() {
        for (int i = 0; i < morrowvane::kParameterCount; ++i)
            addParameter(morrowvane::makeParameter(static_cast<morrowvane::ParameterIndex>(i)));
    }
    void process(zrn::ProcessContext&) override {}
    void parameterChanged(std::int32_t index, float) override { notified.push_back(index); }
    void writeExtraState(std::vector<std::uint8_t>& out) override { out.insert(out.end(), extraOut.begin(), extraOut.end()); }
    void readExtraState(const std::uint8_t* data, std::uint32_t size) override {
        extraIn.emplace_back(data, data + size);
    }
    void setAll(float value) {
        for (auto& cell : parameterValues) cell->store(value);
    }
    std::vector<float> cells() const {
        std::vector<float> values;
        for (const auto& cell : parameterValues) values.push_back(cell->load());
        return values;
    }

    std::vector<int> notified;
    std::vector<std::uint8_t> extraOut;
    std::vector<std::vector<std::uint8_t>> extraIn;
};

// Builds chunks field by field, independently of the writer.
struct Chunk {
    // Layout: four magic bytes, version and entry count as 32-bit numbers, the entries, then a
    // 32-bit length with that many effect bytes. An entry is a length byte, the id, the plain
    // value and, from version 2 on, the normalised value.
    std::vector<std::uint8_t> bytes;

    Chunk& raw(const std::string& text) {
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    Chunk& u8(std::uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    // Low byte first whatever the machine's byte order: 2 becomes 2, 0, 0, 0.
    Chunk& u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    // The float's bit pattern goes through u32, so 1.0f (0x3F800000) is stored as 00 00 80 3F.
    Chunk& f32(float v) { return u32(std::bit_cast<std::uint32_t>(v)); }
    Chunk& header(std::uint32_t version, std::uint32_t count) { return raw("ZRNP").u32(version).u32(count); }
    // Version 1 form, without a normalised value. The length is one byte, so an id may have at
    // most 255 characters; a longer one would be written whole behind a wrapped length.
    Chunk& entry(const std::string& id, float plain) {
        return u8(static_cast<std::uint8_t>(id.size())).raw(id).f32(plain);
    }
    // Version 2 form: the same entry followed by the normalised value.
    Chunk& entry(const std::string& id, float plain, float normalised) { return entry(id, plain).f32(normalised); }
    // Drops n bytes from the end to imitate a truncated chunk. n must not exceed the current size,
    // or the subtraction wraps and resize throws.
    Chunk& cut(std::size_t n) {
        bytes.resize(bytes.size() - n);
        return *this;
    }
};

// Comparing bit patterns is stricter than ==: 0.0f and -0.0f differ, and a NaN can equal itself.
std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// --- the writer -------------------------------------------------------------

TEST(StateChunkWriter, AFreshMorrowvaneWritesTheseExact122Bytes) {
    // clang-format off
    const std::uint8_t expected[] = {
        'Z', 'R', 'N', 'P', 2, 0, 0, 0, 8, 0, 0, 0,
        6, 'o', 'u', 't', 'p', 'u', 't', 0x00, 0x00, 0xC8, 0x42, 0x00, 0x00, 0x80, 0x3F,  // 100, 1
        4, 't', 'i', 'm', 'e',           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 0, 0
        4, 'g', 'a', 't', 'e',           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 0, 0
        3, 'm', 'i', 'x',                0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 0, 0
        5, 'p', 'i', 't', 'c', 'h',      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3F,  // 0, 0.5
        5, 'g', 'r', 'a', 'i', 'n',      0x00, 0x00, 0x20, 0x41, 0x00, 0x00, 0x00, 0x00,  // 10, 0
        3, 'l', 'f', 'o',                0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 0, 0
        4, 'g', 'r', 'a', 'b',           0x00, 0x00, 0x30, 0x41, 0x00, 0x00, 0x80, 0x3F,  // 11, 1
        0, 0, 0, 0,
    };
    // clang-format on
    static_assert(sizeof expected == 122);
    // 122 bytes are 12 of header, eight entries of 9 bytes plus 34 id characters in total, and 4
    // for the zero effect length.
    Morrowvane effect;
    // Bound as a reference on purpose: a copy would have another address and the buffer check
    // below would fail.
    const std::vector<std::uint8_t>& chunk = effect.writeStateChunk();
    EXPECT_EQ(chunk, std::vector<std::uint8_t>(std::begin(expected), std::end(expected)));
    EXPECT_EQ(&chunk, effect.chunkBuffers.mine()) << "the host is handed the effect's own buffer";
    EXPECT_FALSE(effect.stateChanged.load()) << "writing is not a change";
}

TEST(StateChunkWriter, EffectBytesFollowTheParametersWithTheirLength) {
    StateProbe probe;
    probe.extraOut = {'x', 'y', 'z'};
    const std::vector<std::uint8_t> chunk = probe.writeStateChunk();
    ASSERT_EQ(chunk.size(), 125u);
    // The last seven bytes are the 32-bit length 3 and the three effect bytes themselves.
    EXPECT_EQ(std::vector<std::uint8_t>(chunk.end() - 7, chunk.end()),
              (std::vector<std::uint8_t>{3, 0, 0, 0, 'x', 'y', 'z'}));
    probe.extraOut.clear();
    EXPECT_EQ(probe.writeStateChunk().size(), 122u) << "each request rebuilds the chunk from scratch";
}

TEST(StateChunkWriter, AnIdLongerThan255BytesIsSavedCutAndNotFoundAgain) {
    struct LongId : zrn::Plugin {
        LongId() {
            zrn::Parameter p;
            p.id = std::string(300, 'k');
            addParameter(p);
            p.id = "short";
            addParameter(p);
        }
        void process(zrn::ProcessContext&) override {}
    } effect;
    effect.parameterValues[0]->store(0.25f);
    effect.parameterValues[1]->store(0.75f);
    const std::vector<std::uint8_t> chunk = effect.writeStateChunk();
    ASSERT_EQ(chunk.size(), 12u + (1 + 255 + 8) + (1 + 5 + 8) + 4);
    EXPECT_EQ(chunk[12], 255);

    LongId other;
    ASSERT_TRUE(other.readStateChunk(chunk.data(), static_cast<std::int64_t>(chunk.size())));
    EXPECT_EQ(other.parameterValues[0]->load(), 0.0f) << "the cut id names no parameter";
    EXPECT_EQ(other.parameterValues[1]->load(), 0.75f);
}

// If memory runs out while the chunk is rebuilt, the answer is an exception the
// dispatcher turns into 0, and the previous chunk is left exactly as it was.
TEST(StateChunkWriter, AllocationFailureKeepsThePreviousChunk) {
    StateProbe probe;
    probe.parameterValues[6]->store(0.5f);
    // A copy, because writeStateChunk returns a reference to the effect's own buffer, which later
    // calls rebuild.
    const std::vector<std::uint8_t> previous = probe.writeStateChunk();
    probe.extraOut.assign(500, 7);  // the next chunk needs a larger buffer
    // The value changes as well as the length, so a failed rebuild that had touched the old chunk
    // in place would show up in its lfo bytes.
    probe.parameterValues[6]->store(0.25f);
    bool succeeded = false;
    // Makes a later allocation fail on each pass, until one rebuild finishes without reaching the
    // chosen one. This visits the failure points in turn without knowing how many there are; the
    // limit of 100 stops the loop if success never comes.
    for (long k = 0; k < 100 && !succeeded; ++k) {
        failing_allocator::failAt(k);
        try {
            probe.writeStateChunk();
            // Returning normally is not enough: if the failure did strike and was swallowed, the
            // pass does not count as success.
            succeeded = !failing_allocator::fired();
        } catch (const std::bad_alloc&) {
            ASSERT_NE(probe.chunkBuffers.mine(), nullptr);
            EXPECT_EQ(*probe.chunkBuffers.mine(), previous) << "allocation " << k;
        }
        failing_allocator::disarm();
    }
    ASSERT_TRUE(succeeded);
    // The 122 bytes of a chunk without effect data plus the 500 added above.
    EXPECT_EQ(probe.chunkBuffers.mine()->size(), 622u);
}

// --- round trip ---------------------------------------------------------------

TEST(StateChunkRoundTrip, EveryCellComesBackBitForBit) {
    // A fixed seed gives the same values on each run, so a failing round can be repeated.
    std::uint32_t seed = 99;
    const auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits divided by 2^24 fit a float exactly and stay below 1; the largest
        // result is 0.99999994.
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    // Values that a trip through the plain value would lose. On pitch, 1e-40 maps to -12 and would
    // come back as 0, so the bits survive only because the normalised value is saved as well.
    // 0x1p-149f is the smallest positive float.
    const float special[] = {0.0f, 1.0f, 0.5f, 1e-40f, 0x1p-149f, 0.99999994f, 1.0f / 3.0f, 0.3f, 0.1f};
    for (int round = 0; round < 2000; ++round) {
        StateProbe a;
        // In the first nine rounds the shift by i lets each parameter meet each special value
        // once; later rounds use the generator.
        for (int i = 0; i < 8; ++i)
            a.parameterValues[static_cast<std::size_t>(i)]->store(round < 9 ? special[(round + i) % 9] : next());
        const std::vector<std::uint8_t> chunk = a.writeStateChunk();
        // A new probe, so what it ends up holding can only be defaults or the chunk's content.
        StateProbe b;
        ASSERT_TRUE(b.readStateChunk(chunk.data(), static_cast<std::int64_t>(chunk.size())));
        for (int i = 0; i < 8; ++i)
            ASSERT_EQ(bits(b.cells()[static_cast<std::size_t>(i)]), bits(a.cells()[static_cast<std::size_t>(i)]))
                << "round " << round << ", parameter " << i;
        EXPECT_TRUE(b.stateChanged.load());
        EXPECT_EQ(b.notified, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    }
}

TEST(StateChunkRoundTrip, ProgramIndexIsNeitherSavedNorRestored) {
    StateProbe a;
    a.addProgram("one", {});
    a.addProgram("two", {});
    // Both programs have no values, so this moves the index and no cell. The other probe starts at
    // 0, and staying there shows that the index did not travel.
    a.setProgram(1);
    const std::vector<std::uint8_t> chunk = a.writeStateChunk();
    StateProbe b;
    b.addProgram("one", {});
    b.addProgram("two", {});
    ASSERT_TRUE(b.readStateChunk(chunk.data(), static_cast<std::int64_t>(chunk.size())));
    EXPECT_EQ(b.currentProgram, 0);
}

// --- the reader: a table of chunks --------------------------------------------

constexpr float kStart = 0.37f;  // every cell before the chunk is read

// Rows fill these fields by position, so a new field belongs at the end with a default value.
struct ReadCase {
    const char* what;
    std::vector<std::uint8_t> bytes;
    bool accepted;
    // Final values only: with a duplicated id this lists the last one, while notified lists both
    // calls.
    std::vector<std::pair<int, float>> changed;  // cells that must hold a new value
    std::vector<int> notified;                   // parameterChanged calls, in order
    std::vector<std::vector<std::uint8_t>> extra = {};  // what readExtraState must receive
    bool nullData = false;
    // The marker cannot be -1, because that is one of the sizes under test.
    std::int64_t size = -2;  // -2: the whole of `bytes`
};

// GoogleTest finds this by argument lookup and prints the row's description in place of a raw byte
// dump.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.what; }

// Rows give a chunk and what the reader must make of it. A bad header or a chunk that ends inside
// the announced entries is refused. Unknown ids and NaN plain values are skipped and reading goes
// on. After the entries the rule is lenient: a missing effect block, or one whose length does not
// fit, leaves the chunk accepted and readExtraState uncalled.
std::vector<ReadCase> readCases() {
    // The header announces three entries but only two follow, so a row can append a damaged third.
    // The lambda returns by value, which copies the chunk before the temporary behind the
    // builder's references is gone.
    const auto twoEntries = [] { return Chunk().header(2, 3).entry("lfo", 20, 0.2f).entry("grain", 45, 35.0f / 170.0f); };
    // In chunk order, lfo before grain, which is why these rows expect notifications 6, 5. Grain
    // starts at 10 and spans 170, so 45 becomes 35/170.
    const std::vector<std::pair<int, float>> firstTwo = {{6, 0.2f}, {5, 35.0f / 170.0f}};
    const Chunk valid = Chunk().header(2, 1).entry("lfo", 20, 0.2f).u32(0);
    // Tolerance example: 0.5 on grain maps to 95. Saved beside plain 95.009 the limit is 96.009 x
    // 0.0001, about 0.0096; the gap of 0.009 is inside and 0.5 is kept. With 95.011 the gap of
    // 0.011 is too wide and the cell is recomputed from the plain value. Wrap example: effect data
    // starts at offset 16, and 16 + 0xFFFFFFFD is 13 in 32 bits, which would pass as lying within
    // the 22 bytes.
    return {
        // Refused before anything is applied.
        {"null data", valid.bytes, false, {}, {}, {}, true},
        {"eleven bytes", Chunk().header(2, 0).cut(1).bytes, false, {}, {}},
        {"wrong magic", Chunk().raw("ZRNQ").u32(2).u32(1).entry("lfo", 20, 0.2f).u32(0).bytes, false, {}, {}},
        {"magic in lower case", Chunk().raw("zrnp").u32(2).u32(0).bytes, false, {}, {}},
        {"negative byte count", valid.bytes, false, {}, {}, {}, false, -1},
        {"most negative byte count", valid.bytes, false, {}, {}, {}, false, std::numeric_limits<std::int64_t>::min()},
        {"byte count below the header", valid.bytes, false, {}, {}, {}, false, 11},

        // Empty and short chunks that are still whole.
        {"header only, version 7", Chunk().header(7, 0).bytes, true, {}, {}},
        {"header only, version 0", Chunk().header(0, 0).bytes, true, {}, {}},
        {"byte count ends before the first entry", valid.bytes, false, {}, {}, {}, false, 12},

        // Old chunks carry plain values only.
        {"version 1: plain 45 on grain", Chunk().header(1, 1).entry("grain", 45).u32(0).bytes, true,
         {{5, (45.0f - 10.0f) / 170.0f}}, {5}},
        {"version 0 is read as version 1", Chunk().header(0, 2).entry("lfo", 20).entry("time", 5).bytes, true,
         {{6, 0.2f}, {1, 5.0f / 12.0f}}, {6, 1}},

        // The tolerance rule for the saved normalised value.
        {"normalised kept when it maps to the plain value", Chunk().header(2, 1).entry("pitch", 0, 0.5f).bytes, true,
         {{4, 0.5f}}, {4}},
        {"plain wins when they disagree", Chunk().header(2, 1).entry("pitch", 6, 0.5f).bytes, true, {{4, 0.75f}}, {4}},
        {"normalised above 1 ignored", Chunk().header(2, 1).entry("pitch", 6, 1.5f).bytes, true, {{4, 0.75f}}, {4}},
        {"normalised below 0 ignored", Chunk().header(2, 1).entry("pitch", 6, -0.25f).bytes, true, {{4, 0.75f}}, {4}},
        {"NaN normalised ignored", Chunk().header(2, 1).entry("pitch", 6, kNaN).bytes, true, {{4, 0.75f}}, {4}},
        {"within (|plain| + 1) x 0.0001", Chunk().header(2, 1).entry("grain", 95.009f, 0.5f).bytes, true,
         {{5, 0.5f}}, {5}},
        {"just outside (|plain| + 1) x 0.0001", Chunk().header(2, 1).entry("grain", 95.011f, 0.5f).bytes, true,
         {{5, (95.011f - 10.0f) / 170.0f}}, {5}},
        {"the +1 near a plain value of 0", Chunk().header(2, 1).entry("pitch", 0.00009f, 0.5f).bytes, true,
         {{4, 0.5f}}, {4}},
        {"past the +1 near 0", Chunk().header(2, 1).entry("pitch", 0.00011f, 0.5f).bytes, true,
         {{4, (0.00011f + 12.0f) / 24.0f}}, {4}},
        {"a choice cell between labels survives", Chunk().header(2, 1).entry("grab", 6, 0.5f).bytes, true,
         {{kGrab, 0.5f}}, {kGrab}},
        {"another range: plain mapped and clamped", Chunk().header(2, 1).entry("grain", 400, 0.5f).bytes, true,
         {{5, 1.0f}}, {5}},

        // Ids.
        {"unknown id skipped, later entries applied",
         Chunk().header(2, 3).entry("volume", 1, 0.2f).entry("", 1, 0.2f).entry("lfo", 20, 0.2f).bytes, true,
         {{6, 0.2f}}, {6}},
        {"ids match whole and case-sensitive",
         Chunk().header(2, 3).entry("pitc", 6, 0.75f).entry("pitchx", 6, 0.75f).entry("Pitch", 6, 0.75f).bytes, true,
         {}, {}},
        {"255-byte id skipped", Chunk().header(2, 2).entry(std::string(255, 'x'), 1, 1).entry("lfo", 20, 0.2f).bytes,
         true, {{6, 0.2f}}, {6}},
        {"duplicates applied in order, the later wins",
         Chunk().header(2, 2).entry("lfo", 20, 0.2f).entry("lfo", 50, 0.5f).bytes, true, {{6, 0.5f}}, {6, 6}},
        {"order of another effect", Chunk().header(2, 2).entry("grab", 0, 0).entry("output", 0, 0).bytes, true,
         {{kGrab, 0.0f}, {0, 0.0f}}, {kGrab, 0}},

        // Values that would be NaN leave their parameter, and reading goes on.
        {"NaN plain, version 1", Chunk().header(1, 2).entry("pitch", kNaN).entry("lfo", 20).bytes, true, {{6, 0.2f}},
         {6}},
        {"NaN plain beside a valid normalised", Chunk().header(2, 2).entry("time", kNaN, 0.5f).entry("lfo", 20, 0.2f).bytes,
         true, {{6, 0.2f}}, {6}},
        {"infinite plain values clamp",
         Chunk().header(2, 2).entry("grain", kInf, kNaN).entry("time", -kInf, 2.0f).bytes, true,
         {{5, 1.0f}, {1, 0.0f}}, {5, 1}},

        // Cut short: earlier entries stay applied, the chunk is refused.
        {"cut at the start of the third entry", twoEntries().bytes, false, firstTwo, {6, 5}},
        {"cut inside the third id", twoEntries().u8(5).raw("pit").bytes, false, firstTwo, {6, 5}},
        {"cut inside the third plain value", twoEntries().entry("pitch", 6).cut(2).bytes, false, firstTwo, {6, 5}},
        {"cut inside the third normalised value", twoEntries().entry("pitch", 6, 0.75f).cut(1).bytes, false, firstTwo,
         {6, 5}},
        {"id length pointing past the end", twoEntries().u8(200).raw("pitch").f32(6).f32(0.75f).bytes, false, firstTwo,
         {6, 5}},
        {"count far beyond the entries", Chunk().header(2, 0xFFFFFFFFu).entry("lfo", 20, 0.2f).u32(0).bytes, false,
         {{6, 0.2f}}, {6}},
        {"version 1, cut inside the plain value", Chunk().header(1, 1).entry("pitch", 6).cut(1).bytes, false, {}, {}},

        // The effect block.
        {"no effect block", Chunk().header(2, 1).entry("lfo", 20, 0.2f).bytes, true, {{6, 0.2f}}, {6}},
        {"two bytes where the length would be", Chunk().header(2, 0).u8(1).u8(0).bytes, true, {}, {}},
        {"empty effect block", Chunk().header(2, 0).u32(0).bytes, true, {}, {}},
        {"effect block read whole", Chunk().header(2, 0).u32(3).raw("abc").bytes, true, {}, {}, {{'a', 'b', 'c'}}},
        {"bytes after the effect block ignored", Chunk().header(2, 0).u32(2).raw("abcde").bytes, true, {}, {},
         {{'a', 'b'}}},
        {"length 10 with 6 bytes left", Chunk().header(2, 0).u32(10).raw("abcdef").bytes, true, {}, {}},
        {"length that wraps a 32-bit sum", Chunk().header(2, 0).u32(0xFFFFFFFDu).raw("abcdef").bytes, true, {}, {}},
    };
}

class StateChunkReader : public ::testing::TestWithParam<ReadCase> {};

TEST_P(StateChunkReader, AppliesWhatItCanAndAnswersHonestly) {
    const ReadCase& c = GetParam();
    StateProbe probe;
    // No row expects 0.37 as a new value, so an untouched cell cannot be mistaken for a written
    // one.
    probe.setAll(kStart);
    const std::int64_t size = c.size == -2 ? static_cast<std::int64_t>(c.bytes.size()) : c.size;
    // In the null case the full size is still passed, so the pointer is the only thing wrong. A
    // shortened size comes with the longer buffer, so the reader has to go by the size it is
    // given.
    const bool accepted = probe.readStateChunk(c.nullData ? nullptr : c.bytes.data(), size);
    EXPECT_EQ(accepted, c.accepted);
    // Cells and notifications may have changed even when this is false, as in the cut chunks.
    EXPECT_EQ(probe.stateChanged.load(), c.accepted) << "only an accepted chunk asks for a reset";

    std::vector<float> expected(8, kStart);
    for (const auto& [index, value] : c.changed) expected[static_cast<std::size_t>(index)] = value;
    const std::vector<float> cells = probe.cells();
    for (std::size_t i = 0; i < 8; ++i) {
        // Exact bits, so the table's fractions have to follow the same float steps as the mapping,
        // (plain - min) / (max - min).
        EXPECT_EQ(bits(cells[i]), bits(expected[i])) << "parameter " << i << ": " << cells[i] << " vs " << expected[i];
        EXPECT_FALSE(std::isnan(cells[i]));
    }
    EXPECT_EQ(probe.notified, c.notified);
    // Checks content and number of calls together; most rows expect no call.
    EXPECT_EQ(probe.extraIn, c.extra);
}

// Rows become separate tests, so one failing chunk does not hide the results of the others.
INSTANTIATE_TEST_SUITE_P(Chunks, StateChunkReader, ::testing::ValuesIn(readCases()));

}  // namespace
