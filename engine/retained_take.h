#pragma once

#include <cstdint>

namespace morrowvane {

// The captured take, by frame number: it lies in the history (or, once
// overwritten there, in the preserve ring) and is never copied.
struct RetainedTake {
    std::int64_t retainedStart = 0;  // first frame of the retained take
    std::int32_t retainedFrames = 0;  // 0 = no take retained

    void reset() { *this = RetainedTake{}; }
    bool operator==(const RetainedTake&) const = default;
};

}  // namespace morrowvane
