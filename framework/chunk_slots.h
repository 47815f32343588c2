// The saved-state bytes handed to each host thread that asks for them. Every
// thread gets a buffer of its own that stays put until that thread asks again
// or the effect is destroyed, so a save on one thread never writes into bytes
// another thread is still copying. Lock-free: a thread only ever writes its own
// buffer, and the list of buffers only grows, by a compare-and-swap at its head.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace zrn {

class ChunkSlots {
public:
    ChunkSlots() = default;
    ChunkSlots(const ChunkSlots&) = delete;
    ChunkSlots& operator=(const ChunkSlots&) = delete;
    ~ChunkSlots() { clear(); }

    // The calling thread's buffer; null before its first chunk.
    std::vector<std::uint8_t>* mine() const;
    // Makes `bytes` the calling thread's first buffer. If that throws (no
    // memory), nothing changes.
    std::vector<std::uint8_t>& adopt(std::vector<std::uint8_t>&& bytes);
    // Frees every buffer; only while no thread asks for a chunk.
    void clear() noexcept;

private:
    // A thread that has ended leaves its slot to the next thread the system
    // gives the same identity, so the list stays as long as the number of
    // distinct threads that asked.
    struct Slot {
        pthread_t owner;
        std::vector<std::uint8_t> bytes;
        Slot* next;
    };
    std::atomic<Slot*> head{nullptr};
};

}  // namespace zrn
