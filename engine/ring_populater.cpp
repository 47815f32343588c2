#include "engine/ring_populater.h"

#include <algorithm>
#include <chrono>

namespace morrowvane {

namespace {

constexpr auto kPeriod = std::chrono::milliseconds(20);
// The thread only asks the kernel for pages; it needs little stack, and many
// instances in a 32-bit process need their address space for the rings.
constexpr std::size_t kStackBytes = 128 * 1024;

}  // namespace

bool RingPopulater::start(ZeroedRing& historyRing, ZeroedRing& preserveRing) noexcept {
    stop();
    history = &historyRing;
    preserve = &preserveRing;
    lead = std::max<std::int64_t>(static_cast<std::int64_t>(historyRing.size()) / kLeadShare, 1);
    historyEnd = 0;
    preservedTake = 0;
    preservedFrames = 0;
    heardFrames = 0;
    heardPublished.store(0, std::memory_order_relaxed);
    takePublished.store(0, std::memory_order_relaxed);
    topUp();
    if (historyEnd == 0) return false;

    stopRequested = false;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return true;
    pthread_attr_setstacksize(&attributes, kStackBytes);
    threadStarted = pthread_create(&thread, &attributes, &RingPopulater::threadMain, this) == 0;
    pthread_attr_destroy(&attributes);
    return true;
}

void RingPopulater::stop() noexcept {
    if (!threadStarted) return;
    try {
        const std::lock_guard<std::mutex> lock(wakeMutex);
        stopRequested = true;
    } catch (...) {
        // Locking failed (it does not, on Linux): the thread ends by its own
        // wake-up within a period, unasked, once stopRequested is seen.
        stopRequested = true;
    }
    wakeUp.notify_one();
    pthread_join(thread, nullptr);
    threadStarted = false;
}

void* RingPopulater::threadMain(void* self) noexcept {
    static_cast<RingPopulater*>(self)->run();
    return nullptr;
}

void RingPopulater::run() noexcept {
    try {
        std::unique_lock<std::mutex> awake(wakeMutex);
        while (!wakeUp.wait_for(awake, kPeriod, [this] { return stopRequested; })) {
            awake.unlock();
            topUp();
            awake.lock();
        }
    } catch (...) {
        // No lock to be had: the audio thread faults the later pages in itself.
    }
}

void RingPopulater::topUp() noexcept {
    // The history is written at frame mod length, the frame never past those
    // heard since preparation. A refusal is asked again next period.
    const auto length = static_cast<std::int64_t>(history->size());
    const std::int64_t wanted = std::min(heardPublished.load(std::memory_order_relaxed) + lead, length);
    if (wanted > historyEnd &&
        history->populate(static_cast<std::size_t>(historyEnd), static_cast<std::size_t>(wanted)))
        historyEnd = wanted;

    const std::uint64_t take = takePublished.load(std::memory_order_relaxed);
    if (take != preservedTake) {
        preservedTake = take;
        preservedFrames = 0;
    }
    // Oldest first, as the history overwrites it, and a few leads a period, so
    // that a long take at a high rate keeps stop() prompt: it still stays a
    // hundred times ahead of the history's pace.
    const auto first = static_cast<std::int64_t>(take >> 32);
    const auto frames = static_cast<std::int64_t>(take & 0xFFFFFFFFu);
    const std::int64_t step = std::min(frames - preservedFrames, 4 * lead);
    if (step <= 0) return;
    const std::int64_t from = (first + preservedFrames) % length;
    const std::int64_t to = from + step;  // past the ring's end it wraps
    if (preserve->populate(static_cast<std::size_t>(from), static_cast<std::size_t>(std::min(to, length))) &&
        preserve->populate(0, static_cast<std::size_t>(std::max<std::int64_t>(to - length, 0))))
        preservedFrames += step;
}

}  // namespace morrowvane
