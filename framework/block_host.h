// What a plug-in format layer supplies around each audio block: the host's
// transport, and a way out for the MIDI the effect queued. Both run on the
// audio thread inside the block, so neither may allocate, lock or wait.
#pragma once

#include <cstdint>

#include "framework/process_context.h"

namespace zrn {

class BlockHost {
public:
    // Fills the transport fields of `context`; leaves the defaults where the
    // host has nothing to say.
    virtual void readTransport(ProcessContext& context) = 0;
    // Hands `count` (1 up to the queue capacity) events to the host; only for
    // an effect that sends MIDI.
    virtual void sendMidi(const MidiEvent* events, std::int32_t count) = 0;

protected:
    ~BlockHost() = default;
};

}  // namespace zrn
