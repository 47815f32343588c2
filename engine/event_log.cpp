/*
 * Switches recording on and empties the ring, oldest event first, into the caller's vector.
 */
#include "engine/event_log.h"

namespace morrowvane {

void EventLog::recordInMemory() { debugLog.enabled.store(true); }

void EventLog::drainInto(std::vector<DebugEvent>& events) {
    const std::uint32_t w = debugLog.writeIndex.load(std::memory_order_acquire);
    // Indices run past the capacity and are masked per slot, so != holds across 32-bit wraparound.
    for (std::uint32_t r = debugLog.readIndex.load(); r != w; ++r)
        events.push_back(debugLog.slots[r & (DebugLog::kCapacity - 1)]);
    debugLog.readIndex.store(w, std::memory_order_release);
}

}  // namespace morrowvane
