#include "framework/thread_mark.h"

namespace zrn {

namespace {
std::atomic<std::uint32_t> endsSoFar{0};
}  // namespace

// A thread-local with a destructor is the one end-of-thread hook that the C
// library ties to this library's lifetime: while a thread that made a mark
// lives, a dlclose leaves the code of the destructor mapped.
class ThreadMarkHolder {
public:
    ThreadMarkHolder() = default;
    ThreadMarkHolder(const ThreadMarkHolder&) = delete;
    ThreadMarkHolder& operator=(const ThreadMarkHolder&) = delete;
    ~ThreadMarkHolder() {
        if (mark_ != nullptr) mark_->end();
        mark_ = nullptr;
    }

    ThreadMark* mark() {
        if (mark_ == nullptr) mark_ = new ThreadMark;
        return mark_;
    }
    ThreadMark* existing() const { return mark_; }

private:
    ThreadMark* mark_ = nullptr;
};

namespace {
ThreadMarkHolder& holder() {
    thread_local ThreadMarkHolder threadsOwn;
    return threadsOwn;
}
}  // namespace

ThreadMark* ThreadMark::current() { return holder().mark(); }

ThreadMark* ThreadMark::existing() { return holder().existing(); }

void ThreadMark::end() noexcept {
    endOrder_ = endsSoFar.fetch_add(1, std::memory_order_relaxed);
    ended_.store(true, std::memory_order_release);
    release();
}

void ThreadMark::release() noexcept {
    if (holders_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

}  // namespace zrn
