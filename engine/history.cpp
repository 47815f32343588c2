/*
 * Sizes both rings together or frees both, with the populater stopped before either ring's memory
 * changes.
 */
#include "engine/history.h"

namespace morrowvane {

bool HistoryRings::allocate(std::int32_t length) noexcept {
    populater.stop();
    refusedByKernel = false;
    publishedTake = {};
    if (length > 0 && historyRing.resize(static_cast<std::size_t>(length)) &&
        preserveRing.resize(static_cast<std::size_t>(length)) && populater.start(historyRing, preserveRing))
        return true;
    release();
    // A length of 0 fails too, but leaves refused() false, as no memory was requested.
    refusedByKernel = length > 0;
    return false;
}

void HistoryRings::release() noexcept {
    populater.stop();
    preserveRing.release();
    historyRing.release();
}

}  // namespace morrowvane
