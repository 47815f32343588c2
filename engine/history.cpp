/*
 * Sizes both rings together or leaves both empty, in which case process() returns before touching
 * a block.
 */
#include "engine/history.h"

bool HistoryRings::allocate(std::int32_t length) noexcept {
    if (length > 0 && historyRing.resize(static_cast<std::size_t>(length)) &&
        preserveRing.resize(static_cast<std::size_t>(length)))
        return true;
    // Also frees a history ring already resized when the preserve ring fails.
    release();
    return false;
}

void HistoryRings::release() noexcept {
    preserveRing.release();
    historyRing.release();
}
