// Audio held whole in memory, one vector per channel.
#pragma once

#include <cstdint>
#include <vector>

namespace hosttool {

struct Audio {
    double sampleRate = 48000.0;
    std::vector<std::vector<float>> channels;

    std::int64_t frames() const { return channels.empty() ? 0 : static_cast<std::int64_t>(channels[0].size()); }
};

}  // namespace hosttool
