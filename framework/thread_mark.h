// A token for the calling thread that tells, once the thread has ended, that
// it has and in which order it ended. Unlike a pthread_t, which the C library
// hands to the next thread as soon as one ends, a mark is never shared by two
// threads: it lives on while anything holds it, and its address with it.
#pragma once

#include <atomic>
#include <cstdint>

namespace zrn {

class ThreadMark {
public:
    // The calling thread's mark, made on its first call (which may throw
    // std::bad_alloc). The thread holds it until it ends.
    static ThreadMark* current();
    // The calling thread's mark if it has made one, else null; never allocates.
    static ThreadMark* existing();

    // Sequence number of the thread's end among all ends in the process,
    // valid once ended() is true. Compare with endedAfter: it wraps.
    bool ended() const { return ended_.load(std::memory_order_acquire); }
    std::uint32_t endOrder() const { return endOrder_; }
    static bool endedAfter(std::uint32_t later, std::uint32_t earlier) {
        return static_cast<std::int32_t>(later - earlier) > 0;
    }

    // Whoever keeps the mark beyond the call that got it holds it, and
    // releases it once: the last release frees it.
    void hold() noexcept { holders_.fetch_add(1, std::memory_order_relaxed); }
    void release() noexcept;

private:
    friend class ThreadMarkHolder;
    ThreadMark() = default;
    // Run by the thread's own thread-local destructor as the thread ends.
    void end() noexcept;

    // Written before ended_ is set, read only after it is seen set.
    std::uint32_t endOrder_ = 0;
    std::atomic<bool> ended_{false};
    // The thread itself counts as one holder until it ends.
    std::atomic<std::uint32_t> holders_{1};
};

}  // namespace zrn
