#include "tools/core/watchdog.h"

#include <algorithm>

namespace hosttool {

namespace {

// Longer than any render waits (31 years), and far inside the clock's range:
// a larger limit would overflow the clock's ticks and fire at once.
constexpr double kLongestLimit = 1e9;

}  // namespace

Watchdog::Watchdog(double seconds, std::function<void()> onHang)
    : limit_(std::min(seconds, kLongestLimit)), onHang_(std::move(onHang)), last_(std::chrono::steady_clock::now()) {
    if (seconds > 0.0) thread_ = std::thread([this] { watch(); });
}

Watchdog::~Watchdog() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void Watchdog::kick() {
    if (!thread_.joinable()) return;
    // Once a block: a lock nobody else holds for long.
    std::lock_guard<std::mutex> lock(mutex_);
    last_ = std::chrono::steady_clock::now();
}

void Watchdog::watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        const auto deadline = last_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(limit_);
        if (wake_.wait_until(lock, deadline, [this] { return stopping_; })) return;
        if (std::chrono::steady_clock::now() >= last_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(limit_)) {
            lock.unlock();
            onHang_();
            return;
        }
    }
}

}  // namespace hosttool
