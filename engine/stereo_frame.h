#pragma once

namespace morrowvane {

// The element of the engine's rings.
struct StereoFrame {
    float left = 0.0f;
    float right = 0.0f;

    bool operator==(const StereoFrame&) const = default;
};
static_assert(sizeof(StereoFrame) == 8);

}  // namespace morrowvane
