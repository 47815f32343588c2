// MIDI intake with arbitrary event lists, then a block: the queue never
// overflows, queued offsets are never negative, nothing is read outside the
// host's list, and the block's output stays finite.
#include <vector>

#include "framework/plugin.h"
#include "fuzz/fuzz_host.h"

namespace {

constexpr std::int32_t kMaxEvents = 3000;
constexpr std::int32_t kMaxFrames = 2048;

// One host list built from the input: every entry a MIDI-sized record with
// any content, or null.
void sendList(AEffect* effect, fuzz::Bytes& in) {
    const std::int32_t count = static_cast<std::int32_t>(in.u8() | (in.u8() & 0x0F) << 8) % kMaxEvents;
    std::vector<VstMidiEvent> events(static_cast<std::size_t>(count));
    // The list's pointer array is as long as the host says, not the declared two.
    std::vector<std::uint8_t> storage(offsetof(VstEvents, events) + sizeof(VstEvent*) * (count > 0 ? count : 1));
    auto* list = reinterpret_cast<VstEvents*>(storage.data());
    list->numEvents = count;
    const std::uint8_t pattern = in.u8();
    for (std::int32_t i = 0; i < count; ++i) {
        VstMidiEvent& e = events[static_cast<std::size_t>(i)];
        const bool fromInput = (pattern & 1) != 0 || i < 8;
        e.type = fromInput ? (in.u8() < 230 ? kVstMidiType : in.i32()) : kVstMidiType;
        e.byteSize = sizeof e;
        e.deltaFrames = fromInput ? in.i32() : (i * 97) % 4096 - 50;
        e.midiData[0] = static_cast<char>(fromInput ? in.u8() : 0x90);
        e.midiData[1] = static_cast<char>(fromInput ? in.u8() : i);
        e.midiData[2] = static_cast<char>(fromInput ? in.u8() : 64);
        const bool null = (pattern & 2) != 0 && i % 5 == 4;
        list->events[i] = null ? nullptr : reinterpret_cast<VstEvent*>(&e);
    }
    fuzz::require(fuzz::dispatch(effect, effProcessEvents, 0, 0, list) == 1, "effProcessEvents answers 1");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Bytes in(data, size);
    fuzz::Host host;
    AEffect* effect = fuzz::open(host);
    auto* plugin = static_cast<zrn::Plugin*>(effect->object);
    // A low rate keeps the rings small, so that each input prepares afresh.
    fuzz::dispatch(effect, effSetSampleRate, 0, 0, nullptr, 1000.0f);
    fuzz::dispatch(effect, effSetBlockSize, 0, 512);
    fuzz::dispatch(effect, effMainsChanged, 0, 1);

    std::vector<float> left(kMaxFrames), right(kMaxFrames), outLeft(kMaxFrames), outRight(kMaxFrames);
    const int rounds = 1 + in.u8() % 4;
    for (int round = 0; round < rounds && !in.empty(); ++round) {
        const int lists = 1 + in.u8() % 3;
        for (int l = 0; l < lists; ++l) sendList(effect, in);
        fuzz::require(plugin->midiInCount >= 0 && plugin->midiInCount <= zrn::kMidiQueueCapacity,
                      "the MIDI queue holds at most its capacity");
        for (std::int32_t i = 0; i < plugin->midiInCount; ++i) {
            const zrn::MidiEvent& e = plugin->midiIn[i];
            fuzz::require(e.deltaFrames >= 0, "a queued offset is never negative");
            fuzz::require(e.size >= 1 && e.size <= 3, "a queued event has 1 to 3 bytes");
        }
        const std::int32_t frames = static_cast<std::int32_t>(in.u8() | in.u8() << 8) % (kMaxFrames + 1);
        fuzz::fillInput(left.data(), right.data(), frames, 0, 7u + round);
        float* ins[2] = {left.data(), right.data()};
        float* outs[2] = {outLeft.data(), outRight.data()};
        effect->processReplacing(effect, ins, outs, frames);
        if (frames > 0) {
            fuzz::require(plugin->midiInCount == 0, "a block consumes the queue");
            fuzz::require(fuzz::allFinite(outLeft.data(), frames) && fuzz::allFinite(outRight.data(), frames),
                          "output is finite for finite input");
        }
    }
    fuzz::dispatch(effect, effClose);
    return 0;
}
