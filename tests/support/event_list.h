// A host-side VstEvents list of any length: the header with as many event
// pointers as needed, and the events it points at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vst2/vst2.h"

namespace testing_host {

class EventList {
public:
    // Appends a MIDI event; returns its position in the list.
    std::size_t addMidi(VstInt32 deltaFrames, std::uint8_t status, std::uint8_t data1 = 0,
                        std::uint8_t data2 = 0) {
        VstMidiEvent e{};
        e.type = kVstMidiType;
        e.byteSize = sizeof e;
        e.deltaFrames = deltaFrames;
        e.midiData[0] = static_cast<char>(status);
        e.midiData[1] = static_cast<char>(data1);
        e.midiData[2] = static_cast<char>(data2);
        return add(e);
    }
    std::size_t addSysEx() {
        VstMidiEvent e{};
        e.type = kVstSysExType;
        e.byteSize = sizeof e;
        e.midiData[0] = static_cast<char>(0x90);
        return add(e);
    }
    // A slot the host left empty.
    void addNull() { slots_.push_back(kNull); }

    // Valid until the next add.
    VstEvents* list() {
        const std::size_t header = offsetof(VstEvents, events);
        const std::size_t bytes = header + (slots_.size() + 2) * sizeof(VstEvent*);
        storage_.assign((bytes + sizeof(std::uintptr_t) - 1) / sizeof(std::uintptr_t), 0);
        auto* events = reinterpret_cast<VstEvents*>(storage_.data());
        events->numEvents = static_cast<VstInt32>(slots_.size());
        VstEvent** pointers = events->events;
        for (std::size_t i = 0; i < slots_.size(); ++i)
            pointers[i] = slots_[i] == kNull ? nullptr : reinterpret_cast<VstEvent*>(&events_[slots_[i]]);
        return events;
    }

private:
    static constexpr std::size_t kNull = ~std::size_t{0};
    std::size_t add(const VstMidiEvent& e) {
        events_.push_back(e);
        slots_.push_back(events_.size() - 1);
        return slots_.size() - 1;
    }
    std::vector<VstMidiEvent> events_;
    std::vector<std::size_t> slots_;
    // Pointer-aligned room for the header and the pointers.
    std::vector<std::uintptr_t> storage_;
};

}  // namespace testing_host
