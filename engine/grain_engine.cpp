#include "engine/grain_engine.h"

#include <cmath>

namespace morrowvane {

void fillGrainWindow(float (&window)[kGrainWindowSize]) noexcept {
    // 6.28318530718 exactly, not full-precision 2 pi: every build must shape
    // grains with the same bits. 0.001953125 is 1/512.
    for (std::int32_t k = 0; k < kGrainWindowSize; ++k)
        window[k] = static_cast<float>(0.5 - 0.5 * std::cos(k * 6.28318530718 * 0.001953125));
}

}  // namespace morrowvane
