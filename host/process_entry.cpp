// The VST audio callback: the host's transport asked for through its callback,
// and the effect's outgoing MIDI handed back in the host's own format. Runs on
// the host's audio thread, so nothing here allocates, locks or calls the
// system; the host's own callback is the only call out.
#include "host/boundary.h"
#include "host/effect_record.h"

namespace {

constexpr VstIntPtr kTimeRequest =
    kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstCyclePosValid | kVstTimeSigValid;
// The five flags are neighbouring bits, 0x200 up to 0x2000, and add up to 0x3e00; a header with
// other values stops the build here.
static_assert(kTimeRequest == 0x3e00);

// Copies an optional field only when its flag says the host filled it in, so a value the host
// leaves out keeps what the context held before. The transport flags and the sample position are
// taken without such a check.
void readTimeInfo(zrn::ProcessContext& context, const VstTimeInfo& info) {
    const VstInt32 flags = info.flags;
    const auto has = [flags](VstInt32 bit) { return (flags & bit) != 0; };
    context.hasTimeInfo = true;
    context.isPlaying = has(kVstTransportPlaying);
    context.isRecording = has(kVstTransportRecording);
    context.isCycleActive = has(kVstTransportCycleActive);
    context.tempoValid = has(kVstTempoValid);
    context.ppqPositionValid = has(kVstPpqPosValid);
    if (has(kVstTempoValid)) context.tempo = info.tempo;
    if (has(kVstPpqPosValid)) context.ppqPosition = info.ppqPos;
    if (has(kVstBarsValid)) context.barStartPosition = info.barStartPos;
    if (has(kVstCyclePosValid)) {
        context.cycleStart = info.cycleStartPos;
        context.cycleEnd = info.cycleEndPos;
    }
    context.samplePosition = info.samplePos;
    if (has(kVstTimeSigValid)) {
        context.timeSigNumerator = info.timeSigNumerator;
        context.timeSigDenominator = info.timeSigDenominator;
    }
}

// Made on the stack for one block; it borrows the effect and its record and owns neither.
class VstBlockHost final : public zrn::BlockHost {
public:
    explicit VstBlockHost(AEffect* effect) : effect_(effect), record_(host::recordOf(effect)) {}

    void readTransport(zrn::ProcessContext& context) override {
        if (record_.hostCallback == nullptr) return;
        // The answer is a pointer carried in an integer. Zero means the host has no time to tell,
        // and the context then stays untouched, hasTimeInfo included.
        const VstIntPtr answer = record_.hostCallback(effect_, audioMasterGetTime, 0, kTimeRequest, nullptr, 0.0f);
        if (answer != 0) readTimeInfo(context, *reinterpret_cast<const VstTimeInfo*>(answer));
    }

    // Rebuilds the events in the record's own block, which avoids an allocation per call. Both
    // arrays there have zrn::kMidiQueueCapacity entries, so count must not exceed that.
    void sendMidi(const zrn::MidiEvent* events, std::int32_t count) override {
        if (record_.hostCallback == nullptr) return;
        host::HostEventBlock& block = record_.hostEventBlock;
        for (std::int32_t i = 0; i < count; ++i) {
            const zrn::MidiEvent& source = events[i];
            VstMidiEvent& event = block.events[i];
            // The block is reused from call to call, so each event is cleared before its fields
            // are set.
            event = VstMidiEvent{};
            event.type = kVstMidiType;
            event.byteSize = static_cast<VstInt32>(sizeof(VstMidiEvent));
            event.deltaFrames = source.deltaFrames;
            event.midiData[0] = static_cast<char>(source.status);
            event.midiData[1] = static_cast<char>(source.data1);
            event.midiData[2] = static_cast<char>(source.data2);
            block.list.events[i] = reinterpret_cast<VstEvent*>(&event);
        }
        block.list.numEvents = count;
        block.list.reserved = 0;
        record_.hostCallback(effect_, audioMasterProcessEvents, 0, 0, &block.list, 0.0f);
    }

private:
    AEffect* effect_;
    host::EffectRecord& record_;
};

}  // namespace

namespace host {

// A call with no frames returns before the effect is touched, so MIDI queued ahead of it waits for
// the next real block.
void processReplacing(AEffect* effect, float** inputs, float** outputs, VstInt32 sampleFrames) {
    if (sampleFrames < 1) return;
    zrn::Plugin* plugin = pluginOf(effect);
    if (plugin == nullptr) return;
    VstBlockHost blockHost(effect);
    // An exception ends the block where it was thrown; the output buffers then keep whatever had
    // been written by that point.
    guarded([&] { plugin->processBlock(inputs, outputs, sampleFrames, blockHost); });
}

}  // namespace host
