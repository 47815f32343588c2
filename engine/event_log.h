// What the engine remembers of its own log: the ring the diagnostics writer
// drains and the values the block events compare against.
#pragma once

#include <cstdint>
#include <vector>

#include "diagnostics/debug_log.h"

namespace morrowvane {

struct EventLog {
    DebugLog debugLog;
    bool resetPending = true;
    std::int32_t loggedTimeIndex = -1;
    std::int32_t loggedGrabIndex = -1;
    bool loggedPlaying = false;

    // The transport last logged survives a reset: only a change is logged.
    void reset() {
        resetPending = true;
        loggedTimeIndex = -1;
        loggedGrabIndex = -1;
    }

    // For a caller that reads the events itself, with no writer thread running:
    // records from now on, and hands over what was recorded.
    void recordInMemory();
    void drainInto(std::vector<DebugEvent>& events);
};

}  // namespace morrowvane
