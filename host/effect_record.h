// The record handed to a VST host, with what the VST layer keeps per instance
// beside it: the host's callback and the outgoing event block.
#pragma once

#include <cstddef>
#include <type_traits>

#include "framework/process_context.h"
#include "vst2/vst2.h"

namespace host {

// Host-format copy of the outgoing MIDI, laid out so that `list` can be handed
// to the host as a VstEvents with room for every queued event.
struct HostEventBlock {
    VstMidiEvent events[zrn::kMidiQueueCapacity];
    struct List {
        VstInt32 numEvents;
        VstIntPtr reserved;
        VstEvent* events[zrn::kMidiQueueCapacity];
    } list;
};
static_assert(offsetof(HostEventBlock::List, events) == offsetof(VstEvents, events));

// The AEffect comes first, so the host's pointer is the record's own.
struct EffectRecord {
    AEffect effect;
    audioMasterCallback hostCallback;
    HostEventBlock hostEventBlock;
};
static_assert(std::is_standard_layout_v<EffectRecord> && offsetof(EffectRecord, effect) == 0);

inline EffectRecord& recordOf(AEffect* effect) { return *reinterpret_cast<EffectRecord*>(effect); }

}  // namespace host
