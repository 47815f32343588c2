// The LV2 transport reader: time:Position objects on the atom input made into
// the block's tempo, musical position and playing flag, and carried on by the
// frames played while the host sends nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include <lv2/atom/forge.h>
#include <lv2/time/time.h>

#include "lv2/identity.h"
#include "lv2/instance.h"
#include "lv2/transport.h"
#include "support/lv2_host.h"

namespace {

// At 48000 frames a second and 120 beats a minute, one beat lasts 24000 frames. The block lengths
// and expected positions below are worked out from this rate, so changing it changes the
// carried-on results.
constexpr double kRate = 48000.0;

// One time:Position as a test states it. Sequence narrows the doubles to float atoms, while the
// bar goes out as a 64-bit integer and the beat unit as a 32-bit one, so the values here should be
// exact in those types.
struct Sent {
    std::int64_t frame;  // inside the block
    double beatsPerMinute;
    double speed;
    std::int64_t bar;
    double barBeat;
    double beatsPerBar;
    int beatUnit;
};

// Positions are forged in vector order without sorting, so they must be listed by ascending frame,
// as an atom sequence requires.
struct Block {
    std::uint32_t frames;
    std::vector<Sent> positions;
};

// Positions are in quarter notes, whatever the beat unit: bar 3 and beat 1.5 in 4/4 give a
// barStart of 12 and a ppq of 13.5.
struct Want {
    bool hasTime;
    bool playing;
    double tempo;
    double ppq;
    double barStart;
};

// Blocks run in order through one transport, and the expectations apply to the last one alone; the
// earlier blocks only set up the state it starts from.
struct TransportCase {
    const char* what;
    std::vector<Block> blocks;
    Want last;  // what the last block sees
};

// GoogleTest finds this overload by argument-dependent lookup and names a failing case with it,
// instead of dumping the parameter's bytes.
void PrintTo(const TransportCase& c, std::ostream* os) { *os << c.what; }

// Forges the positions into its own buffer with the LV2 forge. Both at_ and the forge hold
// pointers into this same object, so it has to stay where it was constructed and outlive whatever
// reads get().
class Sequence {
public:
    // At `offset` bytes past an 8-byte boundary.
    Sequence(const std::vector<Sent>& positions, std::size_t offset) : at_(buffer_ + offset) {
        LV2_URID_Map& map = testing_host::urisMap();
        const auto id = [&map](const char* uri) { return map.map(nullptr, uri); };
        lv2_atom_forge_init(&forge_, &map);
        // The capacity shrinks by the offset so that the forge stops at the buffer's real end.
        lv2_atom_forge_set_buffer(&forge_, at_, sizeof buffer_ - offset);
        // Unit 0 means that event times count audio frames. The sequence frame stays open across
        // the loop, so that each write also grows the sequence's size.
        lv2_atom_forge_sequence_head(&forge_, &sequence_, 0);
        for (const Sent& s : positions) {
            // The forge links this frame into its stack until the pop below, so it must live
            // through all the writes in between. Each object needs its own pop before the next
            // event's time is written.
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
        lv2_atom_forge_pop(&forge_, &sequence_);
    }
    // Valid for as long as this object lives, since it points into the buffer.
    const LV2_Atom_Sequence* get() const { return reinterpret_cast<const LV2_Atom_Sequence*>(at_); }

private:
    // The alignment gives the offset its meaning: 0 starts on an 8-byte boundary, 4 starts halfway
    // between two. One event takes 168 bytes (8 of time, 16 of object header, 6 properties of 24),
    // so 12 positions fit after the 16-byte sequence header. The forge's results go unchecked, so
    // a longer list needs a larger buffer.
    alignas(8) std::uint8_t buffer_[2048] = {};
    std::uint8_t* at_;
    // The forge keeps a pointer to the open frame: it lives as long as the forge.
    LV2_Atom_Forge_Frame sequence_{};
    LV2_Atom_Forge forge_{};
};

class TransportReading : public ::testing::TestWithParam<TransportCase> {};

// Runs the same blocks at both buffer alignments, with a new transport each time so that no
// position leaks from one pass to the next. Each block follows the order beginBlock, fill,
// endBlock: fill has to see the block's start before endBlock moves the position on by the frames
// played.
TEST_P(TransportReading, GivesEachBlockItsPosition) {
    const TransportCase& c = GetParam();
    for (const std::size_t offset : {0, 4}) {
        SCOPED_TRACE(offset);
        lv2layer::Transport transport{lv2layer::TimeUris(testing_host::urisMap())};
        zrn::ProcessContext context;
        for (const Block& block : c.blocks) {
            const Sequence events(block.positions, offset);
            transport.beginBlock(events.get(), block.frames, kRate);
            // Starting from a fresh context means that a field fill leaves alone shows the
            // framework's default, which is what the first case expects, and not a value from the
            // block before.
            context = zrn::ProcessContext{};
            transport.fill(context);
            transport.endBlock(block.frames, kRate);
        }
        const Want& w = c.last;
        // One expectation covers three flags, because tempo and musical position are expected to
        // become valid together with the time info.
        EXPECT_EQ(context.hasTimeInfo, w.hasTime);
        EXPECT_EQ(context.tempoValid, w.hasTime);
        EXPECT_EQ(context.ppqPositionValid, w.hasTime);
        EXPECT_EQ(context.isPlaying, w.playing);
        EXPECT_DOUBLE_EQ(context.tempo, w.tempo);
        EXPECT_DOUBLE_EQ(context.ppqPosition, w.ppq);
        EXPECT_DOUBLE_EQ(context.barStartPosition, w.barStart);
    }
}

// Bars count from zero, so bar 3 in 4/4 starts at quarter 12, and bar beat 1.5 puts the position
// at 13.5.
const Sent kBar3{0, 140.0, 1.0, 3, 1.5, 4.0, 4};

// Carrying on: 24000 frames at 120 make one beat, so bar 1 beat 3.5 goes from 7.5 to 8.5 and the
// bar start moves from 4 to 8. A position at frame 24000 of a 48000-frame block has 24000 frames
// left, half a beat at 60, so bar 5 becomes 20.5 in the next block. In 6/8 a beat is half a
// quarter: bar 2 starts at 2 * 6 * 0.5 = 6, and beat 3 adds 1.5.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransportReading,
    ::testing::Values(
        TransportCase{"nothing sent: the framework's defaults", {{256, {}}}, {false, false, 120.0, 0.0, 0.0}},
        TransportCase{"a position at the first frame", {{256, {kBar3}}}, {true, true, 140.0, 13.5, 12.0}},
        TransportCase{"stopped", {{256, {{0, 90.0, 0.0, 2, 0.0, 4.0, 4}}}}, {true, false, 90.0, 8.0, 8.0}},
        TransportCase{"rolling backwards is playing", {{256, {{0, 90.0, -1.0, 2, 0.0, 4.0, 4}}}},
                      {true, true, 90.0, 8.0, 8.0}},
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

// Deactivated and activated again (a host's bypass, a new song), the
// instance knows no position until the host sends one.
TEST(TransportAcrossActivation, ActivatingAgainForgetsThePosition) {
    // Goes through the whole instance rather than the transport alone, since it is activate() that
    // has to drop the position.
    lv2layer::Instance instance(lv2layer::makeEffect(), kRate, &testing_host::urisMap(), 256);
    std::vector<float> input(256, 0.0f), left(256), right(256);
    instance.connect(lv2layer::kInputLeft, input.data());
    instance.connect(lv2layer::kInputRight, input.data());
    instance.connect(lv2layer::kOutputLeft, left.data());
    instance.connect(lv2layer::kOutputRight, right.data());
    const Sequence position({kBar3}, 4);
    // The port type is not const, hence the cast. The sequence is a local that stays alive through
    // the run.
    instance.connect(lv2layer::kTransport, const_cast<LV2_Atom_Sequence*>(position.get()));
    instance.activate();
    instance.run(256);
    zrn::ProcessContext seen;
    // Read after the run, so it shows the position as moved on past the block, not the one at its
    // start.
    instance.readTransport(seen);
    ASSERT_TRUE(seen.hasTimeInfo) << "carried on from the position sent";

    // An empty sequence replaces the first one on the port; otherwise the second run would be sent
    // the old position again and the test could not tell remembering from rereading.
    const Sequence nothing({}, 4);
    instance.connect(lv2layer::kTransport, const_cast<LV2_Atom_Sequence*>(nothing.get()));
    instance.activate();
    instance.run(256);
    // Cleared first, because the earlier read left hasTimeInfo set and a read that changes nothing
    // would keep it.
    seen = zrn::ProcessContext{};
    instance.readTransport(seen);
    EXPECT_FALSE(seen.hasTimeInfo);
    EXPECT_FALSE(seen.isPlaying);
}

}  // namespace

// --- sequences a host gets wrong ---

LV2_URID idOf(const char* uri) { return testing_host::urisMap().map(nullptr, uri); }

// A sequence body written word by word, so that every size can be a lie.
struct Body {
    // What follows the 16-byte sequence header: events one after another. PortBuffer writes the
    // header itself.
    std::vector<std::uint8_t> bytes;

    // Appends the value's own bytes in the machine's order, exactly as wide as its type. Callers
    // therefore spell out types such as std::uint32_t{0}: a plain literal of another width would
    // shift everything after it.
    template <typename T>
    Body& put(T v) {
        const auto* b = reinterpret_cast<const std::uint8_t*>(&v);
        bytes.insert(bytes.end(), b, b + sizeof v);
        return *this;
    }
    Body& uri(const char* u) { return put(idOf(u)); }
    // An event's frame and its atom's size and type.
    Body& event(std::int64_t frame, std::uint32_t size, const char* type) { return put(frame).put(size).uri(type); }
    // Object id 0 and then its class: these are the 8 bytes counted ahead of the properties in an
    // object's size.
    Body& object(const char* otype) { return put(std::uint32_t{0}).uri(otype); }
    // A property of 24 bytes, padding included.
    Body& number(const char* key, float v, std::uint32_t size = sizeof(float)) {
        // Key, context, size, type, value and padding, 4 bytes each. The size argument changes
        // only the claim; four value bytes are written regardless.
        return uri(key).put(std::uint32_t{0}).put(size).uri(LV2_ATOM__Float).put(v).put(std::uint32_t{0});
    }
    // The literal's type picks the overload: 2.5f becomes a Float atom, 2.5 a Double. An 8-byte
    // value needs no padding, so the property is again 24 bytes.
    Body& number(const char* key, double v) {
        return uri(key).put(std::uint32_t{0}).put(std::uint32_t{8}).uri(LV2_ATOM__Double).put(v);
    }
    // A 64-bit argument makes a Long atom and a 32-bit one an Int, so callers fix the width with
    // std::int64_t{...} or std::int32_t{...}.
    Body& whole(const char* key, std::int64_t v) {
        return uri(key).put(std::uint32_t{0}).put(std::uint32_t{8}).uri(LV2_ATOM__Long).put(v);
    }
    Body& whole(const char* key, std::int32_t v) {
        return uri(key).put(std::uint32_t{0}).put(std::uint32_t{4}).uri(LV2_ATOM__Int).put(v).put(std::uint32_t{0});
    }
};

// Where a host's port buffer may start: on an 8-byte boundary, or 4 bytes
// past one, as Ardour's atom input does; every LV2 buffer is 4-byte aligned.
constexpr std::size_t kOffsets[] = {0, 4};

// The sequence in a buffer of exactly its declared size (rounded up to whole
// 32-bit words), as a host's port buffer ends there for all the plug-in may
// know, starting `offset` bytes past an 8-byte boundary.
class PortBuffer {
public:
    // Lays out the atom header, the zeroed unit and pad words, then the body. An empty body at
    // offset 4 has size 8 and takes 1 + (8 + 8 + 3) / 4 = 5 words, the first of them skipped.
    PortBuffer(const Body& body, std::uint32_t declared, std::size_t offset) : first_(offset / 4) {
        // ~0u asks for the true size; the 8 counts the unit and pad words, which belong to the
        // atom's body.
        const std::uint32_t size = declared != ~0u ? declared : static_cast<std::uint32_t>(8 + body.bytes.size());
        words_.resize(first_ + (8 + std::size_t{size} + 3) / 4);
        const LV2_Atom header{size, idOf(LV2_ATOM__Sequence)};
        auto* out = reinterpret_cast<std::uint8_t*>(words_.data() + first_);
        std::memcpy(out, &header, sizeof header);
        // Copies no more than the declared size has room for. The test on size keeps the unsigned
        // subtraction from wrapping: a declared 4 would otherwise give a huge count.
        const std::size_t kept = std::min<std::size_t>(body.bytes.size(), size > 8 ? size - 8 : 0);
        // With a declared size of 4 the buffer is 12 bytes, so out + 16 lies beyond it and must
        // not be used even for an empty copy.
        if (kept > 0) std::memcpy(out + 16, body.bytes.data(), kept);
    }
    // Computed from the index on each call, so a copied or moved PortBuffer points into its own
    // storage. The block loop of the malformed test relies on this, as its conditional expression
    // copies the sequence.
    LV2_Atom_Sequence* get() const {
        return const_cast<LV2_Atom_Sequence*>(reinterpret_cast<const LV2_Atom_Sequence*>(words_.data() + first_));
    }

private:
    // Allocated on a 16-byte boundary, so word `first_` lies `offset` past one.
    std::vector<std::uint32_t> words_;
    std::size_t first_;
};

// A temporary from here lives until the end of the full expression, long enough for a call that
// connects it and runs one block.
PortBuffer sequenceOf(const Body& body, std::uint32_t declared = ~0u, std::size_t offset = 0) {
    return PortBuffer(body, declared, offset);
}

// Key, context, atom size and atom type at 4 bytes each, then 8 for the value with its padding.
constexpr std::uint32_t kPropertySize = 24;

struct MalformedCase {
    const char* what;
    Body body;
    std::uint32_t declared;  // the sequence's size; ~0u for its true size
    double tempo;            // the tempo the blocks after it see
};

void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.what; }

// Puts the declared size last with a default, so that only a case which lies about the whole
// sequence has to name it.
MalformedCase oneCase(const char* what, const Body& body, double tempo, std::uint32_t declared = ~0u) {
    return {what, body, declared, tempo};
}

class MalformedSequence : public ::testing::TestWithParam<MalformedCase> {};

// Whatever the host wrote, the effect reads nothing past the sequence, gives
// each block a tempo and position that are numbers, sounds finite, and takes
// the next sound position as usual.
TEST_P(MalformedSequence, IsReadSafelyAndTheEffectStaysUsable) {
    const MalformedCase& c = GetParam();
    for (const std::size_t offset : kOffsets) {
        SCOPED_TRACE(offset);
        // A new instance for each alignment, so that the second pass does not start from the tempo
        // the first one ended on.
        lv2layer::Instance instance(lv2layer::makeEffect(), kRate, &testing_host::urisMap(), 256);
        std::vector<float> controls;
        // All values are in place before any address is taken in the loop below: push_back may
        // move the vector's storage, which would leave the ports pointing at the old one.
        for (const zrn::Parameter& p : instance.plugin->parameters) controls.push_back(p.defaultValue);
        controls[1] = 5.0f;  // Time: a one-bar loop, so that the transport reaches the sound
        for (std::uint32_t i = 0; i < controls.size(); ++i)
            instance.connect(lv2layer::kFirstParameter + i, &controls[i]);
        std::vector<float> input(256), left(256), right(256);
        // A sawtooth between -0.5 and 0.48 with a period of 50 samples, so that the finite check
        // looks at processed signal and not at silence.
        for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<float>(i % 50) / 50.0f - 0.5f;
        instance.connect(lv2layer::kInputLeft, input.data());
        instance.connect(lv2layer::kInputRight, input.data());
        instance.connect(lv2layer::kOutputLeft, left.data());
        instance.connect(lv2layer::kOutputRight, right.data());
        instance.activate();
        // Connects the sequence, runs one block, then reads the transport as carried past that
        // block. Every run connects its own sequence first, so a port never runs on a buffer from
        // an earlier call.
        const auto runWith = [&](const PortBuffer& sequence) {
            instance.connect(lv2layer::kTransport, sequence.get());
            instance.run(256);
            zrn::ProcessContext context;
            instance.readTransport(context);
            const auto finite = [](float v) { return std::isfinite(v); };
            EXPECT_TRUE(std::all_of(left.begin(), left.end(), finite) &&
                        std::all_of(right.begin(), right.end(), finite));
            EXPECT_TRUE(std::isfinite(context.ppqPosition) && std::isfinite(context.barStartPosition) &&
                        std::isfinite(context.samplePosition))
                << context.ppqPosition << " " << context.barStartPosition << " " << context.samplePosition;
            return context;
        };

        // Sets a known state for the malformed block to disturb: tempo 100 and rolling, which
        // moves the position by about 0.0089 quarters a block. A case that still expects 100
        // expects its own tempo to be refused or absent.
        Body sound;
        sound.event(0, 8 + 2 * kPropertySize, LV2_ATOM__Object).object(LV2_TIME__Position)
            .number(LV2_TIME__beatsPerMinute, 100.0f).number(LV2_TIME__speed, 1.0f);
        double ppq = runWith(sequenceOf(sound, ~0u, offset)).ppqPosition;
        const PortBuffer malformed = sequenceOf(c.body, c.declared, offset);
        // Block 0 gets the malformed sequence and the other 39 get empty ones, so a bad number
        // that was kept has time to show up in the carried position or in the sound.
        for (int block = 0; block < 40; ++block) {
            const zrn::ProcessContext context = runWith(block == 0 ? malformed : sequenceOf(Body{}, ~0u, offset));
            ASSERT_EQ(context.tempo, c.tempo) << "block " << block;
            // No case sends a position of its own, so the transport plays on.
            ASSERT_GE(context.ppqPosition, ppq) << "block " << block;
            ppq = context.ppqPosition;
        }
        // Sends the tempo alone, to show that the reader still takes new values after the bad
        // input.
        Body later;
        later.event(0, 8 + kPropertySize, LV2_ATOM__Object).object(LV2_TIME__Position)
            .number(LV2_TIME__beatsPerMinute, 133.0f);
        EXPECT_EQ(runWith(sequenceOf(later, ~0u, offset)).tempo, 133.0) << "a sound position after it";
    }
}

// A double, so that number() makes a Double atom of it.
const double kInf = std::numeric_limits<double>::infinity();

// The first size, 0xfffffff0, plus a 16-byte event header is exactly 2^32, which wraps to 0 in
// 32-bit arithmetic and would look as if it fitted. The cut-off property claims 8 + 16 bytes,
// ending just before its value. The declared size of 4 does not even hold the unit and pad words.
// In the meter and speed case the tempo of 1e6 is itself accepted, so the blocks after it expect
// that and not 100.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedSequence,
    ::testing::Values(
        oneCase("an event that runs past the sequence",
                Body{}.event(0, 0xfffffff0u, LV2_ATOM__Object).object(LV2_TIME__Position)
                    .number(LV2_TIME__beatsPerMinute, 50.0f), 100.0),
        oneCase("an object too short for its class", Body{}.event(0, 0, LV2_ATOM__Object), 100.0),
        oneCase("a property cut off by its object's end",
                Body{}.event(0, 8 + 16, LV2_ATOM__Object).object(LV2_TIME__Position)
                    .uri(LV2_TIME__beatsPerMinute).put(std::uint32_t{0}).put(std::uint32_t{4}).uri(LV2_ATOM__Float),
                100.0),
        oneCase("a value larger than its object",
                Body{}.event(0, 8 + kPropertySize, LV2_ATOM__Object).object(LV2_TIME__Position)
                    .number(LV2_TIME__beatsPerMinute, 50.0f, 1000), 100.0),
        oneCase("a sequence too short for its own header",
                Body{}.event(0, 8 + kPropertySize, LV2_ATOM__Object).object(LV2_TIME__Position)
                    .number(LV2_TIME__beatsPerMinute, 50.0f), 100.0, 4),
        oneCase("numbers no transport has",
                Body{}.event(0, 8 + 6 * kPropertySize, LV2_ATOM__Object).object(LV2_TIME__Position)
                    .number(LV2_TIME__beatsPerMinute, kInf).number(LV2_TIME__speed, std::nan(""))
                    .number(LV2_TIME__bar, 1e300).number(LV2_TIME__barBeat, -5.0)
                    .number(LV2_TIME__beatUnit, 1e-320).number(LV2_TIME__frame, -kInf), 100.0),
        oneCase("a meter and speed that would run the bar count over",
                Body{}.event(0, 8 + 3 * kPropertySize, LV2_ATOM__Object).object(LV2_TIME__Position)
                    .number(LV2_TIME__beatsPerMinute, 1e6).number(LV2_TIME__speed, 1e6)
                    .number(LV2_TIME__beatsPerBar, 1e-300), 1e6),
        oneCase("the largest position taken, played on",
                Body{}.event(0, 8 + 4 * kPropertySize, LV2_ATOM__Object).object(LV2_TIME__Position)
                    .number(LV2_TIME__bar, 1e12).number(LV2_TIME__barBeat, 1e12)
                    .number(LV2_TIME__beatsPerBar, 1e6).number(LV2_TIME__beatUnit, 1.0), 100.0),
        oneCase("a string and an object where numbers belong",
                Body{}.event(0, 8 + 2 * kPropertySize, LV2_ATOM__Object).object(LV2_TIME__Position)
                    .uri(LV2_TIME__beatsPerMinute).put(std::uint32_t{0}).put(std::uint32_t{8}).uri(LV2_ATOM__String)
                    .put(std::uint64_t{0x74736166})  // "fast"
                    .uri(LV2_TIME__speed).put(std::uint32_t{0}).put(std::uint32_t{8}).uri(LV2_ATOM__Object)
                    .object(LV2_TIME__Position), 100.0)));

// Without a map no URI has an id, so 0 must not stand for one: an object whose
// every type and key is 0 is no position.
TEST(UnmappedTransport, TakesNothingFromAtomsOfIdZero) {
    // Constructed without TimeUris, so it has been given no mapped ids.
    lv2layer::Transport transport;
    Body zeros;
    // Written out by hand: object id, class, key, context, value size 4, value type, the value 50
    // and its padding. If id 0 matched, this would read as a tempo of 50.
    zeros.event(0, 8 + kPropertySize, LV2_ATOM__Object).put(std::uint32_t{0}).put(std::uint32_t{0})
        .put(std::uint32_t{0}).put(std::uint32_t{0}).put(std::uint32_t{4}).put(std::uint32_t{0}).put(50.0f)
        .put(std::uint32_t{0});
    // The event's own type, too.
    std::memset(zeros.bytes.data() + 12, 0, 4);
    const PortBuffer sequence = sequenceOf(zeros);
    transport.beginBlock(sequence.get(), 256, kRate);
    zrn::ProcessContext context;
    transport.fill(context);
    EXPECT_FALSE(context.hasTimeInfo);
    // The context's default, so the 50 was not taken.
    EXPECT_EQ(context.tempo, 120.0);
}

// --- the keys in whatever order the host sends them ---

// The keys a block sends, in its order; "other" is a key the reader ignores.
// Every block is stopped and its bar beat inside the bar, so what a block
// leaves out stays as it was.
struct OrderCase {
    const char* what;
    std::vector<std::vector<const char*>> blocks;
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.what; }

// Mapped to an id like any other key, but not one of the time keys in the list the test looks up.
constexpr const char* kOther = "urn:morrowvane:test#other";

class PropertyOrder : public ::testing::TestWithParam<OrderCase> {};

// Block n sends its own value for each key: the position each block gets is
// the last value sent for each key, however the keys were ordered.
TEST_P(PropertyOrder, TakesEveryKeyWhereverItComes) {
    for (const std::size_t offset : kOffsets) {
        SCOPED_TRACE(offset);
        // One transport for all the blocks of a case, so that what an object leaves out has to
        // come from the blocks before it.
        lv2layer::Transport transport{lv2layer::TimeUris(testing_host::urisMap())};
        // tempo, bar, bar beat, beats per bar, beat unit, frame (the speed stays 0)
        double want[6] = {120.0, 0.0, 0.0, 4.0, 4.0, 0.0};
        // The order must match want and sentValues, since one index k serves all three.
        const std::vector<const char*> keys = {LV2_TIME__beatsPerMinute, LV2_TIME__bar, LV2_TIME__barBeat,
                                               LV2_TIME__beatsPerBar, LV2_TIME__beatUnit, LV2_TIME__frame};
        int n = 0;
        for (const std::vector<const char*>& sent : GetParam().blocks) {
            ++n;
            // The values change with n, so a value left over from the block before is noticed. Bar
            // beats go up to 0.25 * 7 = 1.75, below the shortest bar of 3 beats, and the numbers
            // are exact in binary, which allows comparison with EXPECT_EQ.
            const double sentValues[6] = {100.0 + n,
                                          2.0 + n,
                                          0.25 * (n % 8),
                                          n % 2 == 0 ? 7.0 : 3.0,
                                          n % 3 == 0 ? 8.0 : 4.0,
                                          1000.0 * n};
            // The properties are built before the event, whose size field needs their total
            // length.
            Body object;
            for (const char* key : sent) {
                const auto is = [key](const char* other) { return std::strcmp(key, other) == 0; };
                const auto k = static_cast<std::size_t>(std::find_if(keys.begin(), keys.end(), is) - keys.begin());
                // Speed has to be tested first: it is not in keys either, so the next branch would
                // send it as 99 and set the transport rolling. The remaining branches choose the
                // atom type: Long for bar and frame, Int for the beat unit, Double for the rest.
                if (is(LV2_TIME__speed)) object.number(key, 0.0f);
                else if (k == keys.size()) object.number(key, 99.0f);
                else if (is(LV2_TIME__bar) || is(LV2_TIME__frame))
                    object.whole(key, static_cast<std::int64_t>(sentValues[k]));
                else if (is(LV2_TIME__beatUnit)) object.whole(key, static_cast<std::int32_t>(sentValues[k]));
                else object.number(key, sentValues[k]);
                // Only keys that were sent change the expectation; the others keep the value of an
                // earlier block or the default.
                if (k < keys.size()) want[k] = sentValues[k];
            }
            Body body;
            body.event(0, static_cast<std::uint32_t>(8 + object.bytes.size()), LV2_ATOM__Object)
                .object(LV2_TIME__Position);
            body.bytes.insert(body.bytes.end(), object.bytes.begin(), object.bytes.end());
            const PortBuffer sequence = sequenceOf(body, ~0u, offset);
            transport.beginBlock(sequence.get(), 64, kRate);
            zrn::ProcessContext context;
            transport.fill(context);
            transport.endBlock(64, kRate);
            // Quarters per beat. In block 3 of a case that sends every key, bar 5 of three eighths
            // starts at 5 * 3 * 0.5 = 7.5, and bar beat 0.75 adds 0.375.
            const double quarters = 4.0 / want[4];
            EXPECT_EQ(context.tempo, want[0]) << "block " << n;
            EXPECT_EQ(context.barStartPosition, want[1] * want[3] * quarters) << "block " << n;
            EXPECT_EQ(context.ppqPosition, want[1] * want[3] * quarters + want[2] * quarters) << "block " << n;
            EXPECT_EQ(context.timeSigNumerator, static_cast<std::int32_t>(want[3])) << "block " << n;
            EXPECT_EQ(context.timeSigDenominator, static_cast<std::int32_t>(want[4])) << "block " << n;
            EXPECT_EQ(context.samplePosition, want[5]) << "block " << n;
            EXPECT_FALSE(context.isPlaying) << "block " << n;
        }
    }
}

const std::vector<const char*> kReaderOrder = {LV2_TIME__beatsPerMinute, LV2_TIME__speed, LV2_TIME__bar,
                                               LV2_TIME__barBeat, LV2_TIME__beatsPerBar, LV2_TIME__beatUnit,
                                               LV2_TIME__frame};
const std::vector<const char*> kHostOrder = {LV2_TIME__frame, LV2_TIME__speed, LV2_TIME__bar, LV2_TIME__barBeat,
                                             LV2_TIME__beatUnit, LV2_TIME__beatsPerBar, LV2_TIME__beatsPerMinute};
// The reader's order backwards, with the ignored key at the start, in between and at the end.
const std::vector<const char*> kReversedWithOthers = {kOther, LV2_TIME__frame, kOther, LV2_TIME__beatUnit,
                                                      LV2_TIME__beatsPerBar, kOther, LV2_TIME__barBeat,
                                                      LV2_TIME__bar, LV2_TIME__speed, LV2_TIME__beatsPerMinute,
                                                      kOther};
// Leaves out the bar and bar beat while changing the meter. In the changing-order case, block 5
// keeps bar 6 and beat 1 from block 4 but goes from 7 to 3 beats a bar, so the bar start drops
// from 42 to 18.
const std::vector<const char*> kSome = {LV2_TIME__speed, LV2_TIME__beatsPerBar, LV2_TIME__frame};
// The repeats of the bar carry the same value within a block, so the case turns on the tempo and
// speed being found between them.
const std::vector<const char*> kTwice = {LV2_TIME__bar, LV2_TIME__beatsPerMinute, LV2_TIME__bar, LV2_TIME__speed,
                                         LV2_TIME__bar};

INSTANTIATE_TEST_SUITE_P(
    Cases, PropertyOrder,
    ::testing::Values(OrderCase{"the reader's own order, again and again", {kReaderOrder, kReaderOrder, kReaderOrder}},
                      OrderCase{"a host's order, again and again",
                                {kHostOrder, kHostOrder, kHostOrder, kHostOrder, kHostOrder, kHostOrder}},
                      OrderCase{"the order changing from block to block",
                                {kHostOrder, kHostOrder, kReversedWithOthers, kHostOrder, kSome, kHostOrder,
                                 kReaderOrder, kSome, kSome, kReversedWithOthers}},
                      OrderCase{"a key sent twice in one object", {kHostOrder, kTwice, kTwice, kHostOrder}}));

// --- numbers as the host types them ---

struct NumberCase {
    // The expectations hold after each of two blocks that send the same properties.
    const char* what;
    Body properties;         // sent at the first frame, after 4/4 at bar 0
    double barStart;         // in quarters
    double samplePosition;
    std::int32_t numerator, denominator;
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.what; }

// The defaults are 4/4 at frame 0, so a case names only what its properties should change, and a
// refused value is expected to leave these untouched.
NumberCase numbers(const char* what, const Body& properties, double barStart, double samplePosition = 0.0,
                   std::int32_t numerator = 4, std::int32_t denominator = 4) {
    return {what, properties, barStart, samplePosition, numerator, denominator};
}

class TypedNumbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(TypedNumbers, BecomeTheSamePosition) {
    const NumberCase& c = GetParam();
    for (const std::size_t offset : kOffsets) {
        SCOPED_TRACE(offset);
        lv2layer::Transport transport{lv2layer::TimeUris(testing_host::urisMap())};
        Body body;
        body.event(0, static_cast<std::uint32_t>(8 + c.properties.bytes.size()), LV2_ATOM__Object)
            .object(LV2_TIME__Position);
        body.bytes.insert(body.bytes.end(), c.properties.bytes.begin(), c.properties.bytes.end());
        const PortBuffer sequence = sequenceOf(body, ~0u, offset);
        zrn::ProcessContext context;
        for (int block = 0; block < 2; ++block) {  // the second one sends it again
            transport.beginBlock(sequence.get(), 64, kRate);
            // Reset so that the second block's checks cannot pass on what the first one filled in.
            context = zrn::ProcessContext{};
            transport.fill(context);
            transport.endBlock(64, kRate);
            EXPECT_EQ(context.barStartPosition, c.barStart) << "block " << block;
            EXPECT_EQ(context.samplePosition, c.samplePosition) << "block " << block;
            EXPECT_EQ(context.timeSigNumerator, c.numerator) << "block " << block;
            EXPECT_EQ(context.timeSigDenominator, c.denominator) << "block " << block;
        }
    }
}

// The nearest double, as the compiler converts a 64-bit integer.
double nearest(std::int64_t v) { return static_cast<double>(v); }

// Bars become quarters at 4 a bar: 2.5 rounds to 3 and gives 12, while 2.4999999999999996 gives 2
// and 8; it must stay a double, since as a float it would be 2.5. A bar of 0xffffffff would come
// out as -1 if its low word were taken as signed. At 2^59 doubles lie 128 apart, so the extra 33
// rounds away; -2^53 - 1 is a tie and rounds to -2^53.
INSTANTIATE_TEST_SUITE_P(
    Cases, TypedNumbers,
    ::testing::Values(
        numbers("a bar halfway rounds away from zero", Body{}.number(LV2_TIME__bar, 2.5f), 12.0),
        numbers("a negative bar halfway rounds away from zero", Body{}.number(LV2_TIME__bar, -2.5), -12.0),
        numbers("a bar just under the half rounds down", Body{}.number(LV2_TIME__bar, 2.4999999999999996), 8.0),
        numbers("the largest bar as a double", Body{}.number(LV2_TIME__bar, 1e12), 4e12),
        numbers("a bar past the largest is refused", Body{}.whole(LV2_TIME__bar, std::int64_t{1000000000001}), 0.0),
        numbers("a bar of -1", Body{}.whole(LV2_TIME__bar, std::int64_t{-1}), -4.0),
        numbers("a bar whose low word has its top bit set", Body{}.whole(LV2_TIME__bar, std::int64_t{0xffffffff}),
                4.0 * 4294967295.0),
        numbers("a bar of minus one word and one", Body{}.whole(LV2_TIME__bar, std::int64_t{-4294967297}),
                -4.0 * 4294967297.0),
        numbers("a frame past the double's integers rounds as the compiler does",
                Body{}.whole(LV2_TIME__frame, (std::int64_t{1} << 59) + (std::int64_t{1} << 5) + 1), 0.0,
                nearest((std::int64_t{1} << 59) + (std::int64_t{1} << 5) + 1)),
        numbers("a negative frame just past the double's integers",
                Body{}.whole(LV2_TIME__frame, -(std::int64_t{1} << 53) - 1), 0.0, nearest(-(std::int64_t{1} << 53) - 1)),
        numbers("a frame past the largest is refused", Body{}.whole(LV2_TIME__frame, INT64_MAX), 0.0),
        numbers("a meter halfway rounds away from zero",
                Body{}.number(LV2_TIME__beatsPerBar, 2.5f).whole(LV2_TIME__beatUnit, std::int32_t{8}), 0.0, 0.0, 3,
                8),
        numbers("a refused meter keeps the last one",
                Body{}.number(LV2_TIME__beatsPerBar, 0.0f).number(LV2_TIME__beatUnit, 0.5f), 0.0, 0.0, 4, 4),
        numbers("a meter changed and changed back in one object",
                Body{}.number(LV2_TIME__beatsPerBar, 7.0f).number(LV2_TIME__beatsPerBar, 4.0f)
                    .number(LV2_TIME__beatUnit, 16.0).number(LV2_TIME__beatUnit, 4.0f),
                0.0, 0.0, 4, 4)));

// A position inside the block that sends only some keys builds on the one the
// block started from: the next block keeps the rest.
TEST(LaterPosition, KeepsWhatItDoesNotSend) {
    lv2layer::Transport transport{lv2layer::TimeUris(testing_host::urisMap())};
    // Skips fill, since only the state left after each block matters here.
    const auto block = [&transport](const Body& body) {
        const PortBuffer sequence = sequenceOf(body);
        transport.beginBlock(sequence.get(), 64, kRate);
        transport.endBlock(64, kRate);
    };
    Body start;
    // Speed 0 keeps the position still, so the expected values need no allowance for frames
    // played. Bar 3 at 6 beats of a quarter each starts at 18.
    start.event(0, 8 + 3 * kPropertySize, LV2_ATOM__Object).object(LV2_TIME__Position)
        .number(LV2_TIME__speed, 0.0f).whole(LV2_TIME__bar, std::int64_t{3}).number(LV2_TIME__beatsPerBar, 6.0f);
    block(start);
    Body later;
    // Frame 32 lies inside the 64-frame block, so the new tempo counts from the next block on.
    later.event(32, 8 + kPropertySize, LV2_ATOM__Object).object(LV2_TIME__Position)
        .number(LV2_TIME__beatsPerMinute, 90.0f);
    block(later);
    zrn::ProcessContext context;
    // Called after endBlock without another beginBlock, so it shows the state the next block would
    // start from.
    transport.fill(context);
    EXPECT_EQ(context.tempo, 90.0);
    EXPECT_EQ(context.barStartPosition, 18.0);
    EXPECT_EQ(context.timeSigNumerator, 6);
    EXPECT_FALSE(context.isPlaying);
}
