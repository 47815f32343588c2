#pragma once

#include <algorithm>
#include <cstdint>

namespace morrowvane {

// The once-a-second "status" event and the input peak it reports.
struct StatusMeter {
    float inputPeak = 0.0f;  // largest input magnitude since the last "status"
    std::int64_t nextStatusFrame = 0;

    void reset() { *this = StatusMeter{}; }
    bool operator==(const StatusMeter&) const = default;
    [[gnu::always_inline]] void measure(float magnitude) { inputPeak = std::max(inputPeak, magnitude); }
    void reported(std::int64_t frame, std::int64_t interval) {
        inputPeak = 0.0f;
        nextStatusFrame = frame + interval;
    }
};

}  // namespace morrowvane
