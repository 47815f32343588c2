// The LV2 atom input on arbitrary sequences, block after block: headers the
// host writes well with bodies of any bytes, events and properties whose sizes
// run past their container, atoms of the wrong type, time:Position objects with
// odd, huge or non-finite values, objects inside objects. Each sequence sits in
// a buffer of exactly its declared size, so a read past it is caught, every
// other one 4 bytes off an 8-byte boundary, as a host may place it. After
// every block the output is finite and the next block's tempo and position are
// numbers; at the end a plain position still takes effect.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include <lv2/atom/atom.h>
#include <lv2/time/time.h>

#include "fuzz/fuzz_host.h"
#include "fuzz/lv2_uri_map.h"
#include "lv2/identity.h"
#include "lv2/instance.h"

namespace {

using fuzz::Bytes;
using fuzz::require;

LV2_URID_Map& map = fuzz::lv2UriMap();
LV2_URID id(const char* uri) { return map.map(nullptr, uri); }

constexpr std::size_t kCapacity = 2048;  // bytes of sequence body a block may carry

// Builds one sequence body from the fuzzer's bytes.
class Writer {
public:
    explicit Writer(Bytes& in) : in_(in) {}

    std::vector<std::uint8_t> body;

    std::size_t room() const { return kCapacity - body.size(); }
    void raw(const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        body.insert(body.end(), b, b + n);
    }
    template <typename T>
    void put(T v) {
        raw(&v, sizeof v);
    }
    void pad() {
        while (body.size() % 8 != 0) body.push_back(0);
    }
    // Overwrites the 32-bit size at `at` with the true size, or now and then
    // with a lie: short, zero, or as large as what is left of the buffer.
    std::uint32_t settle(std::size_t at, std::uint32_t truth) {
        std::uint32_t size = truth;
        switch (in_.u8() % 8) {
            case 0: size = truth / 2; break;
            case 1: size = 0; break;
            case 2: size = truth + 1 + in_.u8() % 16; break;
            case 3: size = static_cast<std::uint32_t>(kCapacity); break;
            case 4: size = 0xffffffffu - in_.u8(); break;
            default: break;
        }
        std::memcpy(body.data() + at, &size, sizeof size);
        return size;
    }

    // An atom header, its body as `fill` writes it, then the size settled and
    // the padding; answers where the atom ends by the size it claims.
    template <typename Fill>
    std::size_t atom(LV2_URID type, Fill&& fill) {
        const std::size_t header = body.size();
        put<std::uint32_t>(0);
        put<std::uint32_t>(type);
        const std::size_t start = body.size();
        fill();
        const std::uint32_t claimed = settle(header, static_cast<std::uint32_t>(body.size() - start));
        pad();
        return start + claimed;
    }

    double value() {
        static const double special[] = {
            std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
            -std::numeric_limits<double>::infinity(), 0.0, -0.0, 1e308, -1e308, 1e-300, 4.9e-324, 1e19, -1e19,
            9.3e18, 1.0, 4.0, 120.0, -1.0, 0.5, 3.5, 2147483648.0, 1e12, 1e6};
        const std::uint8_t kind = in_.u8();
        if (kind < 96) return in_.pick(special);
        if (kind < 192) return static_cast<double>(in_.i32()) / 256.0;
        return in_.anyDouble();
    }

    // One property value: a number of some atom type, or an object inside.
    void atomValue(int depth) {
        const LV2_URID types[] = {id(LV2_ATOM__Float), id(LV2_ATOM__Double), id(LV2_ATOM__Int),
                                  id(LV2_ATOM__Long),  id(LV2_ATOM__Object), id(LV2_ATOM__String),
                                  0,                   in_.u32()};
        const LV2_URID type = in_.pick(types);
        atom(type, [&] {
            if (type == id(LV2_ATOM__Object) && depth < 3) {
                object(depth + 1);
                return;
            }
            const double v = value();
            switch (in_.u8() % 4) {
                case 0: put(static_cast<float>(v)); break;
                case 1: put(v); break;
                case 2: put(static_cast<std::int32_t>(std::isfinite(v) && std::fabs(v) < 2e9 ? v : 0)); break;
                default: put(static_cast<std::int64_t>(std::isfinite(v) && std::fabs(v) < 9e18 ? v : 0)); break;
            }
        });
    }

    // An object body (id, otype, properties), mostly a time:Position.
    void object(int depth) {
        const LV2_URID keys[] = {id(LV2_TIME__beatsPerMinute), id(LV2_TIME__speed), id(LV2_TIME__bar),
                                 id(LV2_TIME__barBeat), id(LV2_TIME__beatsPerBar), id(LV2_TIME__beatUnit),
                                 id(LV2_TIME__frame), 0, in_.u32()};
        put<std::uint32_t>(0);
        put<std::uint32_t>(in_.u8() < 224 ? id(LV2_TIME__Position) : in_.u32());
        const int properties = in_.u8() % 10;
        for (int i = 0; i < properties && room() > 64 && !in_.empty(); ++i) {
            put<std::uint32_t>(in_.pick(keys));
            put<std::uint32_t>(0);  // context
            atomValue(depth);
        }
    }

    void event(std::uint32_t frames) {
        const std::int64_t times[] = {0, 1, static_cast<std::int64_t>(frames) - 1, frames, -1,
                                      std::numeric_limits<std::int64_t>::max(),
                                      std::numeric_limits<std::int64_t>::min(), in_.i32()};
        put<std::int64_t>(in_.pick(times));
        const LV2_URID types[] = {id(LV2_ATOM__Object), id(LV2_ATOM__Object), id(LV2_ATOM__Blank),
                                  id(LV2_ATOM__Float),  id(LV2_ATOM__Sequence), id(LV2_ATOM__Tuple),
                                  0,                    in_.u32()};
        const LV2_URID type = in_.pick(types);
        const std::size_t end = atom(type, [&] {
            if (type == id(LV2_ATOM__Object) || type == id(LV2_ATOM__Blank)) {
                object(0);
                return;
            }
            std::size_t got = 0;
            const std::uint8_t* bytes = in_.take(in_.u8() % 32, got);
            raw(bytes, got);
        });
        if (end <= body.size()) claimedEnd = end;
    }

    // Where the last event ends by its own size, when that lies inside the body.
    std::size_t claimedEnd = 0;

private:
    Bytes& in_;
};

// The atom sequence of one block, in a buffer of exactly its declared size,
// starting `lead` bytes into it: the buffer lies on a 16-byte boundary, and
// a host may place the sequence 4 bytes past an 8-byte one, as Ardour does.
std::vector<std::uint8_t> sequenceFor(Bytes& in, std::uint32_t frames, std::size_t lead) {
    Writer w(in);
    w.put<std::uint32_t>(0);  // unit: frames
    w.put<std::uint32_t>(0);
    if (in.u8() % 4 == 0) {
        // Any bytes at all after a sound header.
        std::size_t got = 0;
        const std::uint8_t* bytes = in.take(in.u8() * 8u, got);
        w.raw(bytes, got);
    } else {
        const int events = in.u8() % 6;
        for (int i = 0; i < events && w.room() > 128 && !in.empty(); ++i) w.event(frames);
    }
    if (w.body.size() > kCapacity) w.body.resize(kCapacity);
    // A short declared size cuts the last event, or ends the sequence where
    // an event that claims less than it holds ends; the buffer ends there too.
    std::size_t declared = w.body.size();
    const std::uint8_t cut = in.u8();
    if (cut % 8 == 0) declared = declared * (in.u8() % 8) / 8;
    else if (cut % 8 == 1 && w.claimedEnd != 0) declared = w.claimedEnd;
    if (declared < sizeof(LV2_Atom_Sequence_Body) && in.u8() % 2 == 0) declared = 0;
    std::vector<std::uint8_t> buffer(lead + sizeof(LV2_Atom) + declared);
    const LV2_Atom header{static_cast<std::uint32_t>(declared), id(LV2_ATOM__Sequence)};
    std::memcpy(buffer.data() + lead, &header, sizeof header);
    std::memcpy(buffer.data() + lead + sizeof header, w.body.data(), declared);
    return buffer;
}

// What the instance hands the next block is a transport the engine can use.
void checkTransport(lv2layer::Instance& instance) {
    zrn::ProcessContext context;
    instance.readTransport(context);
    require(std::isfinite(context.tempo) && context.tempo > 0.0, "the tempo is a positive number");
    require(std::isfinite(context.ppqPosition), "the musical position is a number");
    require(std::isfinite(context.barStartPosition), "the bar start is a number");
    require(std::isfinite(context.samplePosition), "the frame is a number");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in(data, size);
    const double rates[] = {48000.0, 44100.0, 96000.0, 8000.0};
    const double rate = in.pick(rates);
    lv2layer::Instance instance(lv2layer::makeEffect(), rate, &map, 512);
    std::vector<float> controls;
    for (const zrn::Parameter& p : instance.plugin->parameters) controls.push_back(p.defaultValue);
    // A tempo-synced loop, so that the transport reaches the sound.
    controls[1] = static_cast<float>(in.u8() % 8);
    for (std::uint32_t i = 0; i < controls.size(); ++i) instance.connect(lv2layer::kFirstParameter + i, &controls[i]);
    std::vector<float> input(512), left(512), right(512);
    fuzz::fillInput(input.data(), input.data(), 512, 0, 17);
    instance.connect(lv2layer::kInputLeft, input.data());
    instance.connect(lv2layer::kInputRight, input.data());
    instance.connect(lv2layer::kOutputLeft, left.data());
    instance.connect(lv2layer::kOutputRight, right.data());
    instance.activate();

    for (int block = 0; block < 12 && !in.empty(); ++block) {
        const std::uint32_t frames = 1 + in.u8() % 4 * 127u;
        // Every other block's sequence 4 bytes off an 8-byte boundary.
        const std::size_t lead = block % 2 == 0 ? 0 : 4;
        const std::vector<std::uint8_t> sequence = sequenceFor(in, frames, lead);
        instance.connect(lv2layer::kTransport, const_cast<std::uint8_t*>(sequence.data() + lead));
        instance.run(frames);
        require(fuzz::allFinite(left.data(), static_cast<std::int32_t>(frames)) &&
                    fuzz::allFinite(right.data(), static_cast<std::int32_t>(frames)),
                "the output of a finite input is finite");
        checkTransport(instance);
    }

    // Still usable: a plain position at the first frame is the next block's.
    struct {
        LV2_Atom_Sequence sequence;
        LV2_Atom_Event event;
        LV2_Atom_Object_Body object;
        LV2_Atom_Property_Body property;
        float tempo;
        std::uint32_t padding;
    } plain{};
    plain.sequence.atom = {sizeof plain - sizeof(LV2_Atom), id(LV2_ATOM__Sequence)};
    plain.event.body = {sizeof plain.object + sizeof plain.property + 8, id(LV2_ATOM__Object)};
    plain.object.otype = id(LV2_TIME__Position);
    plain.property.key = id(LV2_TIME__beatsPerMinute);
    plain.property.value = {sizeof(float), id(LV2_ATOM__Float)};
    plain.tempo = 133.0f;
    instance.connect(lv2layer::kTransport, &plain);
    instance.run(64);
    zrn::ProcessContext context;
    instance.readTransport(context);
    require(context.tempo == 133.0, "a plain position after the fuzzed ones takes effect");
    require(fuzz::allFinite(left.data(), 64), "the output stays finite");
    return 0;
}
