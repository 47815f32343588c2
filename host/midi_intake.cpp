// Incoming MIDI, queued between blocks for the next one. Runs on the audio
// thread just before the block, so the queue needs no lock.
#include "host/answers.h"

namespace host {

std::uint8_t midiMessageSize(std::uint8_t status) {
    if (status == 0xF2) return 3;
    if (status == 0xF1 || status == 0xF3) return 2;
    if (status >= 0xF0) return 1;
    if (status >= 0xC0 && status <= 0xDF) return 2;
    return 3;
}

void queueMidiEvents(zrn::Plugin& plugin, const VstEvents* events) {
    if (events == nullptr) return;
    // The host allocates as many pointers as it sends; the declared two are a minimum.
    VstEvent* const* list = events->events;
    for (VstInt32 i = 0; i < events->numEvents; ++i) {
        const VstEvent* event = list[i];
        if (event == nullptr || event->type != kVstMidiType) continue;
        if (plugin.midiInCount >= zrn::kMidiQueueCapacity) return;
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
        zrn::MidiEvent& queued = plugin.midiIn[plugin.midiInCount++];
        queued.deltaFrames = midi->deltaFrames > 0 ? midi->deltaFrames : 0;
        queued.status = static_cast<std::uint8_t>(midi->midiData[0]);
        queued.data1 = static_cast<std::uint8_t>(midi->midiData[1]);
        queued.data2 = static_cast<std::uint8_t>(midi->midiData[2]);
        queued.size = midiMessageSize(queued.status);
    }
}

}  // namespace host
