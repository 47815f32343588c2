#include "framework/chunk_slots.h"

#include <memory>
#include <utility>

namespace zrn {

namespace {
// Never read: only its address tags a retired slot.
char retiredTag;
}  // namespace

ThreadMark* ChunkSlots::retired() { return reinterpret_cast<ThreadMark*>(&retiredTag); }

std::vector<std::uint8_t>* ChunkSlots::mine() {
    // A thread without a mark has no slot.
    const ThreadMark* self = ThreadMark::existing();
    std::vector<std::uint8_t>* found = nullptr;
    for (Slot* slot = self != nullptr ? head.load(std::memory_order_acquire) : nullptr; slot != nullptr;
         slot = slot->next) {
        if (slot->owner.load(std::memory_order_acquire) == self) {
            found = &slot->bytes;
            break;
        }
    }
    // A request that finds another one tidying leaves it to that one.
    if (!tidying.exchange(true, std::memory_order_acquire)) {
        retireEnded(self);
        freeOlderRetired();
        tidying.store(false, std::memory_order_release);
    }
    return found;
}

// Only the tidying request takes a slot from a thread, so a mark read from a
// slot stays held, and alive, until this request releases it.
void ChunkSlots::retireEnded(const ThreadMark* self) {
    for (Slot* slot = head.load(std::memory_order_acquire); slot != nullptr; slot = slot->next) {
        ThreadMark* owner = slot->owner.load(std::memory_order_acquire);
        if (owner == nullptr || owner == retired() || owner == self || !owner->ended()) continue;
        // The bytes stay where the ended thread's host code may still read them.
        // Retired before released: a new thread's mark may take the address.
        slot->endOrder = owner->endOrder();
        slot->owner.store(retired(), std::memory_order_release);
        owner->release();
    }
}

void ChunkSlots::freeOlderRetired() {
    // The kRetiredKept latest ends, newest first.
    std::uint32_t newest[kRetiredKept];
    int count = 0;
    for (Slot* slot = head.load(std::memory_order_acquire); slot != nullptr; slot = slot->next) {
        if (slot->owner.load(std::memory_order_relaxed) != retired()) continue;
        int at = count < kRetiredKept ? count++ : kRetiredKept;
        while (at > 0 && ThreadMark::endedAfter(slot->endOrder, newest[at - 1])) {
            if (at < kRetiredKept) newest[at] = newest[at - 1];
            --at;
        }
        if (at < kRetiredKept) newest[at] = slot->endOrder;
    }
    if (count < kRetiredKept) return;
    const std::uint32_t oldestKept = newest[kRetiredKept - 1];
    for (Slot* slot = head.load(std::memory_order_acquire); slot != nullptr; slot = slot->next) {
        if (slot->owner.load(std::memory_order_relaxed) != retired() ||
            !ThreadMark::endedAfter(oldestKept, slot->endOrder))
            continue;
        std::vector<std::uint8_t>().swap(slot->bytes);
        // Hands the emptied slot to the next new thread.
        slot->owner.store(nullptr, std::memory_order_release);
    }
}

std::vector<std::uint8_t>& ChunkSlots::adopt(std::vector<std::uint8_t>&& bytes) {
    // A thread's first mark comes after a slot for it, so that when either
    // cannot be had nothing is left behind.
    ThreadMark* self = ThreadMark::existing();
    std::unique_ptr<Slot> spare;
    if (self == nullptr) {
        spare = std::make_unique<Slot>();
        self = ThreadMark::current();
    }
    for (Slot* slot = head.load(std::memory_order_acquire); slot != nullptr; slot = slot->next) {
        ThreadMark* owner = nullptr;
        if (slot->owner.load(std::memory_order_relaxed) != nullptr ||
            !slot->owner.compare_exchange_strong(owner, self, std::memory_order_acq_rel,
                                                 std::memory_order_relaxed))
            continue;
        // Acquires the freed slot, and publishes a mark made just now to the
        // tidying request that reads it.
        self->hold();
        slot->bytes = std::move(bytes);
        return slot->bytes;
    }
    Slot* slot = spare != nullptr ? spare.release() : new Slot;
    slot->owner.store(self, std::memory_order_relaxed);
    slot->bytes = std::move(bytes);
    slot->next = head.load(std::memory_order_relaxed);
    self->hold();
    while (!head.compare_exchange_weak(slot->next, slot, std::memory_order_release, std::memory_order_relaxed)) {
    }
    return slot->bytes;
}

void ChunkSlots::clear() noexcept {
    Slot* slot = head.exchange(nullptr, std::memory_order_acquire);
    while (slot != nullptr) {
        Slot* next = slot->next;
        ThreadMark* owner = slot->owner.load(std::memory_order_acquire);
        if (owner != nullptr && owner != retired()) owner->release();
        delete slot;
        slot = next;
    }
}

}  // namespace zrn
