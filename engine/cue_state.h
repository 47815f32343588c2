#pragma once

#include <cstdint>

namespace morrowvane {

// The background cue: the next take, recorded while a loop plays, that replaces
// the loop at the next re-arm.
enum class CueState : std::uint32_t {
    Idle = 0,       // no cue; left by the cue menu's chosen division taking effect
    Waiting = 1,    // a division was chosen; waiting for the next onset
    Recording = 2,  // an onset came; left when cueFrames have been recorded
    Ready = 3,      // recorded; loaded by the next arm, or expired before its frames leave the history
};

}  // namespace morrowvane
