// The diagnostics log of one effect: a lock-free single-producer,
// single-consumer ring of DebugEvents filled by the audio thread, and the writer
// thread that turns it into CSV lines.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include <sys/types.h>

#include "diagnostics/debug_event.h"

class DebugLog {
public:
    static constexpr std::uint32_t kCapacity = 512;  // a power of two: slots are indexed by mask

    DebugLog() = default;
    ~DebugLog() { stop(); }
    DebugLog(const DebugLog&) = delete;
    DebugLog& operator=(const DebugLog&) = delete;

    // Audio thread only. Never blocks, allocates or fails visibly: with the log
    // disabled nothing happens; with the ring full the record is counted as dropped.
    void push(const DebugEvent& event) noexcept {
        if (!enabled.load(std::memory_order_relaxed)) return;
        const std::uint32_t w = writeIndex.load(std::memory_order_relaxed);
        const std::uint32_t r = readIndex.load(std::memory_order_acquire);
        if (w - r >= kCapacity) {
            dropped.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        slots[w & (kCapacity - 1)] = event;
        writeIndex.store(w + 1, std::memory_order_release);
    }

    // The thread that prepares the effect: starts the writer once, for a known
    // folder. Never throws; failures leave the log disabled. `noHistory`: the
    // effect got no memory for its history, which the banner says.
    void start(const std::string& folder, double sampleRate, bool noHistory = false) noexcept;
    // The thread that destroys the effect: asks the writer to finish, wakes it
    // from its poll sleep and joins it.
    void stop() noexcept;
    // The writer thread's body: appends one log session to the file at `path`.
    void writerMain(std::string path, double sampleRate, bool noHistory) noexcept;

    DebugEvent slots[kCapacity] = {};
    std::atomic<std::uint32_t> readIndex{0};   // records consumed; written by the writer only
    std::atomic<std::uint32_t> writeIndex{0};  // records published; written by the audio thread only
    std::atomic<std::uint32_t> dropped{0};
    std::atomic<bool> stopRequested{false};
    // What the writer's poll sleep waits on, so that stop() need not wait it
    // out. The writer holds the mutex except while it sleeps; only stop()
    // takes it besides, and push() never does.
    std::mutex wakeMutex;
    std::condition_variable wakeUp;
    std::thread thread;
    std::atomic<bool> enabled{false};
    std::uint32_t lastFlushedIndex = 0;  // writer thread only
    // The writer's write(2), set before start(); a test stands in one that
    // writes less than asked, as a full disk does. Null: write(2) itself.
    ssize_t (*writeCall)(int, const void*, std::size_t) = nullptr;
};
