// Makes the rings' pages resident before the audio thread first writes them,
// from a thread of its own, so that the audio thread never takes a page fault
// while memory grows only with the audio heard.
//
// The audio thread only publishes, once per block, how many frames it will
// have written, and, when the retained take changes, where it lies; it never
// waits for this thread. The thread wakes every 20 ms and keeps the history
// populated to a lead of 1/64 of the ring (2 s of audio at any rate) past the
// frames heard, a hundred of its periods; and the preserve ring wherever the
// retained take lies, which is copied there only when the history overwrites
// it, at least a ring length after it began.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "engine/zeroed_ring.h"

namespace morrowvane {

class RingPopulater {
public:
    static constexpr std::int64_t kLeadShare = 64;  // the lead, as a share of the ring

    RingPopulater() = default;
    ~RingPopulater() { stop(); }
    RingPopulater(const RingPopulater&) = delete;
    RingPopulater& operator=(const RingPopulater&) = delete;

    // The preparing thread, on freshly sized rings: populates the first lead
    // at once, then starts the thread. False when the kernel would not make
    // the first lead resident. Without a thread to be had the audio thread
    // faults the later pages in itself.
    bool start(ZeroedRing& history, ZeroedRing& preserve) noexcept;
    // Asks the thread to end, wakes it and joins it; before the rings change.
    void stop() noexcept;

    // Audio thread, once per block, before the block's frames are written.
    void heard(std::int32_t frames) noexcept {
        heardFrames += frames;
        heardPublished.store(heardFrames, std::memory_order_relaxed);
    }
    // Audio thread, when the retained take changes: its first ring slot and
    // its length (0: none).
    void retained(std::uint32_t firstSlot, std::uint32_t frames) noexcept {
        takePublished.store(std::uint64_t{firstSlot} << 32 | frames, std::memory_order_relaxed);
    }

    bool running() const { return threadStarted; }
    // Frames of the history from slot 0 on that are resident (populater only,
    // or once it has stopped).
    std::int64_t historyResident() const { return historyEnd; }

private:
    static void* threadMain(void* self) noexcept;
    void run() noexcept;
    void topUp() noexcept;

    ZeroedRing* history = nullptr;
    ZeroedRing* preserve = nullptr;
    std::int64_t lead = 0;
    std::int64_t historyEnd = 0;        // populater only
    std::uint64_t preservedTake = 0;    // the take being populated; populater only
    std::int64_t preservedFrames = 0;   // of it, from its first slot on
    std::int64_t heardFrames = 0;       // audio thread only (and start(), before the thread)
    std::atomic<std::int64_t> heardPublished{0};
    std::atomic<std::uint64_t> takePublished{0};
    static_assert(std::atomic<std::int64_t>::is_always_lock_free);

    std::mutex wakeMutex;
    std::condition_variable wakeUp;
    bool stopRequested = false;  // under wakeMutex
    pthread_t thread{};
    bool threadStarted = false;
};

}  // namespace morrowvane
