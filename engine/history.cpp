#include "engine/history.h"

bool HistoryRings::allocate(std::int32_t length) noexcept {
    if (length > 0) {
        try {
            historyRing.resize(static_cast<std::size_t>(length));
            preserveRing.resize(static_cast<std::size_t>(length));
            return true;
        } catch (...) {
        }
    }
    release();
    return false;
}

void HistoryRings::release() noexcept {
    std::vector<StereoFrame>().swap(preserveRing);
    std::vector<StereoFrame>().swap(historyRing);
}
