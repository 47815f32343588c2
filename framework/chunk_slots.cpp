/*
 * Keeps a linked list of byte buffers, one slot per thread: mine looks for the caller's slot, and
 * adopt pushes a new one without checking for an existing one, so call it only after mine has
 * returned null.
 */
#include "framework/chunk_slots.h"

#include <utility>

namespace zrn {

std::vector<std::uint8_t>* ChunkSlots::mine() const {
    const pthread_t self = pthread_self();
    for (Slot* slot = head.load(std::memory_order_acquire); slot != nullptr; slot = slot->next) {
        if (pthread_equal(slot->owner, self)) return &slot->bytes;
    }
    return nullptr;
}

std::vector<std::uint8_t>& ChunkSlots::adopt(std::vector<std::uint8_t>&& bytes) {
    Slot* slot = new Slot{pthread_self(), std::move(bytes), head.load(std::memory_order_relaxed)};
    // A failed exchange reloads slot->next with the current head, so the empty body retries
    // correctly linked; release publishes the filled slot to mine's acquire load.
    while (!head.compare_exchange_weak(slot->next, slot, std::memory_order_release, std::memory_order_relaxed)) {
    }
    return slot->bytes;
}

void ChunkSlots::clear() noexcept {
    Slot* slot = head.exchange(nullptr, std::memory_order_acquire);
    while (slot != nullptr) {
        Slot* next = slot->next;
        delete slot;
        slot = next;
    }
}

}  // namespace zrn
