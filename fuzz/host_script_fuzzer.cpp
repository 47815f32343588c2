// A host made of the fuzzer's bytes: each step is a dispatcher call, a
// parameter set or an audio block, with any arguments a host could send.
// After every step each parameter holds a number in 0..1; every block of
// finite input gives finite output; at the end, state saved, loaded and saved
// again gives the same bytes.
#include <cstring>
#include <limits>
#include <vector>

#include "fuzz/fuzz_host.h"

namespace {

constexpr std::int32_t kMaxFrames = 4096;
constexpr int kMaxSteps = 256;
constexpr std::int64_t kMaxFramesPerInput = 100000;

// Rates a host might send, absurd ones included. Rates between about 200 kHz
// and 16 MHz are left out: they ask for rings of gigabytes, which the fuzzer's
// memory limit would count as a fault.
constexpr float kRates[] = {1000.0f, 8000.0f, 2000.0f, 44100.0f, 0.001f, 1.0f, 3.0f, 100.0f, 0.0f,
                            -8000.0f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(), 3e7f, 1e9f, 4000.0f};
constexpr VstIntPtr kBlockSizes[] = {512, 0, -1, 1, 64, 4096, 100000, 2147483647, -2147483647 - 1};

// Opcodes sent with arbitrary index and value and a zeroed buffer big enough
// for any record an opcode fills. Those whose buffer must carry a valid host
// record (chunk, events, text) get their own steps; effClose ends the session.
constexpr VstInt32 kPlainOpcodes[] = {
    effOpen, effSetProgram, effGetProgram, effSetProgramName, effGetProgramName, effGetParamLabel,
    effGetParamDisplay, effGetParamName, effSetBlockSize, effMainsChanged, effGetChunk, effCanBeAutomated,
    effGetProgramNameIndexed, effGetInputProperties, effGetOutputProperties, effGetPlugCategory,
    effGetEffectName, effGetVendorString, effGetProductString, effGetVendorVersion, effCanDo,
    effGetTailSize, effGetParameterProperties, effGetVstVersion, effSetProcessPrecision,
    effGetNumMidiInputChannels, effGetNumMidiOutputChannels, 9, 13, 50, 60, 80, -1, 1000};

struct Session {
    fuzz::Host host;
    AEffect* effect = nullptr;
    std::vector<float> in[2], out[2];
    std::int64_t frames = 0;
    std::uint32_t seed = 1;

    Session() {
        for (auto& c : in) c.assign(kMaxFrames, 0.0f);
        for (auto& c : out) c.assign(kMaxFrames, 0.0f);
        host.time.sampleRate = 44100.0;
        host.time.tempo = 120.0;
        host.time.timeSigNumerator = 4;
        host.time.timeSigDenominator = 4;
        host.time.flags = kVstTransportPlaying | kVstTempoValid | kVstPpqPosValid;
        effect = fuzz::open(host);
    }
    ~Session() { fuzz::dispatch(effect, effClose); }

    void block(fuzz::Bytes& b) {
        const std::int32_t n = static_cast<std::int32_t>(b.u8() | b.u8() << 8) % (kMaxFrames + 1);
        const std::uint8_t kind = b.u8();
        const std::uint8_t layout = b.u8();
        fuzz::fillInput(in[0].data(), in[1].data(), n, kind, seed++);
        const bool finite = kind % 6 != 5;
        if (layout % 4 == 1) {  // in place
            std::memcpy(out[0].data(), in[0].data(), sizeof(float) * static_cast<std::size_t>(n));
            std::memcpy(out[1].data(), in[1].data(), sizeof(float) * static_cast<std::size_t>(n));
        }
        float* ins[2] = {in[0].data(), in[1].data()};
        float* outs[2] = {out[0].data(), out[1].data()};
        float* oneIn[2] = {in[0].data(), nullptr};
        float** inputs = layout % 4 == 1 ? outs : layout % 4 == 2 ? nullptr : layout % 4 == 3 ? oneIn : ins;
        host.time.samplePos = static_cast<double>(frames);
        host.time.ppqPos += n / 22050.0;
        effect->processReplacing(effect, inputs, outs, n);
        frames += n;
        if (finite && layout % 4 != 2 && n > 0)
            fuzz::require(fuzz::allFinite(out[0].data(), n) && fuzz::allFinite(out[1].data(), n),
                          "output is finite for finite input");
    }

    void time(fuzz::Bytes& b) {
        host.answersTime = b.u8() % 8 != 0;
        host.time.flags = b.i32();
        const std::uint8_t which = b.u8();
        const double v = which < 128 ? static_cast<double>(b.u8()) * 2.0 : b.anyDouble();
        switch (which % 5) {
            case 0: host.time.tempo = v; break;
            case 1: host.time.ppqPos = v; break;
            case 2: host.time.cycleStartPos = v; break;
            case 3: host.time.cycleEndPos = v; break;
            case 4: host.time.barStartPos = v; break;
        }
    }

    void plainOpcode(fuzz::Bytes& b) {
        alignas(16) char buffer[1024] = {};
        const VstInt32 opcode = b.pick(kPlainOpcodes);
        const VstInt32 index = static_cast<VstInt32>(b.u8()) - 8;
        VstIntPtr value = static_cast<VstIntPtr>(b.u8()) - 8;
        if (opcode == effSetBlockSize) value = b.pick(kBlockSizes);
        // A capability text from the input, zero-terminated.
        std::size_t got = 0;
        const std::uint8_t* text = b.take(b.u8() % 32, got);
        std::memcpy(buffer, text, got);
        void* ptr = b.u8() % 8 == 0 ? nullptr : buffer;
        fuzz::dispatch(effect, opcode, index, value, ptr, b.anyFloat());
    }

    void chunk(fuzz::Bytes& b) {
        std::size_t got = 0;
        const std::uint8_t* raw = b.take(b.u8(), got);
        std::vector<std::uint8_t> bytes(raw, raw + got);
        // Mostly a real saved state with a few bytes changed, so that the reader goes deep.
        if (b.u8() % 2 == 0) {
            void* saved = nullptr;
            const VstIntPtr size = fuzz::dispatch(effect, effGetChunk, 0, 0, &saved);
            fuzz::require(size > 0, "the state can be saved");
            std::vector<std::uint8_t> copy(static_cast<std::uint8_t*>(saved), static_cast<std::uint8_t*>(saved) + size);
            for (std::size_t i = 0; i + 1 < got; i += 2) copy[raw[i] % copy.size()] = raw[i + 1];
            copy.resize(copy.size() - b.u8() % 4);
            bytes = std::move(copy);
        }
        fuzz::dispatch(effect, effSetChunk, 0, static_cast<VstIntPtr>(bytes.size()), bytes.data());
    }

    void typed(fuzz::Bytes& b) {
        std::size_t got = 0;
        const VstInt32 index = static_cast<VstInt32>(b.u8() % 10) - 1;
        const std::uint8_t* raw = b.take(b.u8() % 24, got);
        std::vector<char> text(raw, raw + got);
        text.push_back('\0');
        fuzz::dispatch(effect, effString2Parameter, index, 0, text.data());
        char shown[64];
        fuzz::dispatch(effect, effGetParamDisplay, index, 0, shown);
    }

    void midi(fuzz::Bytes& b) {
        VstMidiEvent events[4] = {};
        struct {
            VstInt32 numEvents;
            VstIntPtr reserved;
            VstEvent* events[4];
        } list{4, 0, {}};
        for (int i = 0; i < 4; ++i) {
            events[i].type = kVstMidiType;
            events[i].byteSize = sizeof(VstMidiEvent);
            events[i].deltaFrames = b.i32();
            events[i].midiData[0] = static_cast<char>(b.u8());
            list.events[i] = reinterpret_cast<VstEvent*>(&events[i]);
        }
        fuzz::dispatch(effect, effProcessEvents, 0, 0, &list);
    }

    void step(fuzz::Bytes& b) {
        switch (b.u8() % 12) {
            case 0:
            case 1:
            case 2: block(b); break;
            case 3: effect->setParameter(effect, static_cast<VstInt32>(b.u8() % 10) - 1, b.unitOrAny()); break;
            case 4: fuzz::dispatch(effect, effSetSampleRate, 0, 0, nullptr, b.pick(kRates)); break;
            case 5: fuzz::dispatch(effect, effMainsChanged, 0, b.u8() % 2); break;
            case 6: fuzz::dispatch(effect, effSetProgram, 0, static_cast<VstIntPtr>(b.u8()) - 2); break;
            case 7: chunk(b); break;
            case 8: typed(b); break;
            case 9: time(b); break;
            case 10: midi(b); break;
            case 11: plainOpcode(b); break;
        }
        fuzz::checkParameters(effect);
    }

    // Saved, loaded and saved again: the same bytes.
    void checkStateRoundTrip() {
        void* saved = nullptr;
        const VstIntPtr size = fuzz::dispatch(effect, effGetChunk, 0, 0, &saved);
        fuzz::require(size > 0, "the state can be saved");
        const std::vector<std::uint8_t> first(static_cast<std::uint8_t*>(saved), static_cast<std::uint8_t*>(saved) + size);
        std::vector<std::uint8_t> loading = first;
        fuzz::require(fuzz::dispatch(effect, effSetChunk, 0, size, loading.data()) == 1, "a saved state is accepted");
        const VstIntPtr againSize = fuzz::dispatch(effect, effGetChunk, 0, 0, &saved);
        fuzz::require(againSize == size && std::memcmp(saved, first.data(), first.size()) == 0,
                      "state saved, loaded and saved again gives the same bytes");
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Bytes b(data, size);
    Session session;
    // The first byte picks the rate. Preparing sizes rings for 128 seconds,
    // which at 44.1 kHz is 90 MB and most of an input's time; the table's
    // first rates are low for that reason.
    fuzz::dispatch(session.effect, effSetSampleRate, 0, 0, nullptr, b.pick(kRates));
    for (int steps = 0; steps < kMaxSteps && !b.empty() && session.frames < kMaxFramesPerInput; ++steps)
        session.step(b);
    session.checkStateRoundTrip();
    return 0;
}
