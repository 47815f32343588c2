// The saved-state bytes handed to each host thread that asks for them. Every
// thread gets a buffer of its own that stays put until that thread asks again
// or the effect is destroyed, so a save on one thread never writes into bytes
// another thread is still copying. Once a thread has ended, its bytes stay
// until kRetiredKept more threads that asked have ended after it, so a host
// that hands the pointer on and lets the saving thread go still has them;
// then its buffer is freed, so the buffers are those of the threads alive
// plus kRetiredKept, however many threads came and went.
//
// Lock-free: a free slot goes to a new thread by a compare-and-swap of its
// owner, the list of slots only grows, by a compare-and-swap at its head, and
// the buffers of ended threads are set aside and freed by one request at a
// time, whichever gets there first, while the others go on without waiting.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "framework/thread_mark.h"

namespace zrn {

class ChunkSlots {
public:
    static constexpr int kRetiredKept = 4;

    ChunkSlots() = default;
    ChunkSlots(const ChunkSlots&) = delete;
    ChunkSlots& operator=(const ChunkSlots&) = delete;
    ~ChunkSlots() { clear(); }

    // The calling thread's buffer; null before its first chunk. Sets aside on
    // the way the buffers of threads that have ended, and frees those past
    // the kRetiredKept most recent. Never allocates.
    std::vector<std::uint8_t>* mine();
    // Makes `bytes` the calling thread's first buffer, after mine() found
    // none. If that throws (no memory), nothing changes.
    std::vector<std::uint8_t>& adopt(std::vector<std::uint8_t>&& bytes);
    // Frees every buffer; only while no thread asks for a chunk.
    void clear() noexcept;

private:
    // Owned by a thread (its mark, held by the slot), retired (the bytes of
    // an ended thread) or free (null). Only the owner touches the bytes of
    // an owned slot; only the request that holds `tidying` retires and frees.
    struct Slot {
        std::atomic<ThreadMark*> owner{nullptr};
        std::vector<std::uint8_t> bytes;
        Slot* next = nullptr;
        // The ended owner's place among ends, while the slot is retired.
        std::uint32_t endOrder = 0;
    };
    static ThreadMark* retired();
    // Both only while holding `tidying`.
    void retireEnded(const ThreadMark* self);
    void freeOlderRetired();

    std::atomic<Slot*> head{nullptr};
    std::atomic<bool> tidying{false};
};

}  // namespace zrn
