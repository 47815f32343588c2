// The event ring's producer rule: nothing while disabled, at most 512 records
// waiting, every loss counted, indices that wrap at 2^32, and a real consumer
// thread that never sees a torn, repeated or reordered record.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "diagnostics/debug_log.h"

namespace {

// The capacity must be a power of two, because masking with kSlots - 1 stands in for a modulo. It
// also divides 2^32, so slot order continues unbroken when an index wraps.
constexpr std::uint32_t kSlots = DebugLog::kCapacity;

const char* const kNames[] = {"status", "knobs", "transport"};

// Record n, with every field derived from n so that a record mixed from two
// writes cannot pass for either.
DebugEvent numbered(std::uint32_t n) {
    DebugEvent e;
    e.event = kNames[n % 3];
    e.frame = static_cast<std::int64_t>(n);
    // The extra -1 keeps this negative even for record 0, so it differs from the zero of an
    // unwritten slot.
    e.take_start = -static_cast<std::int64_t>(n) - 1;
    e.last_signal = static_cast<std::int64_t>(n) * 3;
    e.time_index = static_cast<std::int32_t>(n % 13);
    e.grab_index = static_cast<std::int32_t>(n % 12);
    e.requested_frames = static_cast<std::int32_t>(n ^ 0x5a5a5a5au);
    e.retained_frames = static_cast<std::int32_t>(n + 1);
    e.loop_frames = static_cast<std::int32_t>(n + 2);
    e.armed = static_cast<std::int32_t>(n & 1);
    e.playing = static_cast<std::int32_t>((n >> 1) & 1);
    e.cycling = static_cast<std::int32_t>((n >> 2) & 1);
    e.bpm = 30.0 + n % 271;
    e.cycle_beats = n * 0.25;
    e.raw_time = n * 0.5;
    e.raw_grab = n * 0.125;
    e.input_peak = static_cast<double>(n) + 0.75;
    return e;
}

// True when the record is exactly record n.
bool isRecord(const DebugEvent& e, std::uint32_t n) {
    // Both sides come from the same expressions, so exact equality is right for the floating-point
    // fields too.
    const DebugEvent want = numbered(n);
    return e.event == want.event && e.frame == want.frame && e.take_start == want.take_start &&
           e.last_signal == want.last_signal && e.time_index == want.time_index &&
           e.grab_index == want.grab_index && e.requested_frames == want.requested_frames &&
           e.retained_frames == want.retained_frames && e.loop_frames == want.loop_frames &&
           e.armed == want.armed && e.playing == want.playing && e.cycling == want.cycling && e.bpm == want.bpm &&
           e.cycle_beats == want.cycle_beats && e.raw_time == want.raw_time && e.raw_grab == want.raw_grab &&
           e.input_peak == want.input_peak;
}

// The indices run freely and are never reduced to slot numbers. Unsigned subtraction gives the
// right count across the wrap: write 0 minus read 2^32 - 296 is 296.
std::uint32_t waiting(const DebugLog& log) { return log.writeIndex.load() - log.readIndex.load(); }

// What the writer thread does with the ring: take what is published, then
// hand the slots back.
template <typename Take>
void consume(DebugLog& log, Take&& take) {
    // Only the consumer moves readIndex, so it can read its own index relaxed. The acquire load of
    // writeIndex is what makes the published records visible.
    const std::uint32_t r = log.readIndex.load(std::memory_order_relaxed);
    const std::uint32_t w = log.writeIndex.load(std::memory_order_acquire);
    // The loop tests for inequality, not less-than, because w can be numerically smaller than r
    // after a wrap.
    for (std::uint32_t j = r; j != w; ++j) take(log.slots[j & (kSlots - 1)]);
    // The slots are released only after take has finished with all of them; an earlier store would
    // let the producer overwrite a record still being read.
    log.readIndex.store(w, std::memory_order_release);
}

class EventRing : public ::testing::Test {
protected:
    // Each test gets a fresh log and never starts its writer, so the test itself plays the
    // consumer and may set the indices directly.
    std::unique_ptr<DebugLog> log = std::make_unique<DebugLog>();
};

TEST_F(EventRing, DisabledLogStoresAndCountsNothing) {
    // Numbering starts at 1 so that a stored record would have a nonzero frame, distinguishable
    // from an untouched slot.
    for (std::uint32_t n = 0; n < 1000; ++n) log->push(numbered(n + 1));
    EXPECT_EQ(log->writeIndex.load(), 0u);
    EXPECT_EQ(log->dropped.load(), 0u);
    EXPECT_EQ(log->slots[0].frame, 0) << "slots untouched";
}

TEST_F(EventRing, AFullRingCountsEveryLossAndAcceptsAgainOnceConsumed) {
    log->enabled.store(true);
    for (std::uint32_t n = 0; n < kSlots; ++n) log->push(numbered(n));
    EXPECT_EQ(waiting(*log), kSlots);
    EXPECT_EQ(log->dropped.load(), 0u);
    for (std::uint32_t n = 0; n < kSlots; ++n) ASSERT_TRUE(isRecord(log->slots[n], n)) << n;

    for (std::uint32_t n = kSlots; n < kSlots + 88; ++n) log->push(numbered(n));
    EXPECT_EQ(log->dropped.load(), 88u);
    EXPECT_EQ(log->writeIndex.load(), kSlots);
    EXPECT_TRUE(isRecord(log->slots[0], 0)) << "a full ring overwrites nothing";

    log->readIndex.store(10, std::memory_order_release);  // the writer took ten
    // Ten free slots meet eleven pushes: 1000 to 1009 land in slots 0 to 9, and 1010 is dropped,
    // raising the count from 88 to 89. Slot 10 still holds its unread record.
    for (std::uint32_t n = 1000; n < 1011; ++n) log->push(numbered(n));
    EXPECT_EQ(log->writeIndex.load(), kSlots + 10);
    EXPECT_EQ(log->dropped.load(), 89u);
    for (std::uint32_t k = 0; k < 10; ++k) ASSERT_TRUE(isRecord(log->slots[k], 1000 + k)) << k;
    EXPECT_TRUE(isRecord(log->slots[10], 10));
}

TEST_F(EventRing, IndicesWrapAtTwoToThe32) {
    log->enabled.store(true);
    log->readIndex.store(0xffffffffu - 295u);  // 2^32 - 296
    log->writeIndex.store(0xffffffffu);        // 2^32 - 1
    EXPECT_EQ(waiting(*log), 295u);

    // Index 2^32 - 1 masks to slot 511, and the increment then wraps writeIndex to 0, so the next
    // record goes to slot 0.
    log->push(numbered(1));
    EXPECT_TRUE(isRecord(log->slots[511], 1));
    EXPECT_EQ(log->writeIndex.load(), 0u);
    EXPECT_EQ(waiting(*log), 296u);

    log->push(numbered(2));
    EXPECT_TRUE(isRecord(log->slots[0], 2));
    // With 297 waiting there is room for 215 more. Records 3 to 217 are accepted, taking
    // writeIndex from 1 to 216, and the remaining 85 are counted as dropped.
    for (std::uint32_t n = 3; n < 3 + 300; ++n) log->push(numbered(n));
    EXPECT_EQ(waiting(*log), kSlots) << "the wrapped difference still bounds the ring";
    EXPECT_EQ(log->writeIndex.load(), 216u);
    EXPECT_EQ(log->dropped.load(), 302u - 217u) << "302 pushed, 217 accepted";

    std::vector<std::int64_t> frames;
    // Reading starts at slot 216, the masked read index, and crosses the wrap, so the old records
    // come out before the new ones.
    consume(*log, [&](const DebugEvent& e) { frames.push_back(e.frame); });
    ASSERT_EQ(frames.size(), kSlots);
    EXPECT_EQ(waiting(*log), 0u);
    // The 295 old records (never written here, so zero), then 1, 2, ... 217.
    EXPECT_EQ(frames[294], 0);
    for (std::size_t k = 295; k < frames.size(); ++k) ASSERT_EQ(frames[k], static_cast<std::int64_t>(k - 294));
}

TEST_F(EventRing, ASecondThreadGetsEveryRecordOnceInOrderOrItIsCounted) {
    // Bursts of more records than the ring holds, each started on an empty ring:
    // the first 512 of a burst must arrive, the rest race the consumer.
    constexpr std::uint32_t kBurst = 1000;
    constexpr std::uint32_t kBursts = 200;
    constexpr std::uint32_t kRecords = kBurst * kBursts;
    log->enabled.store(true);
    std::atomic<bool> producerDone{false};
    std::vector<std::uint32_t> received;
    received.reserve(kRecords);
    std::uint32_t torn = 0;

    std::thread consumer([&] {
        for (;;) {
            // The flag is read before the ring is drained. If it is set, the pass that follows
            // sees every record pushed; reading it afterwards could miss records pushed between
            // the drain and the check.
            const bool last = producerDone.load(std::memory_order_acquire);
            consume(*log, [&](const DebugEvent& e) {
                // The frame says which record this claims to be, and the other fields must then
                // agree with it.
                const auto n = static_cast<std::uint32_t>(e.frame);
                if (!isRecord(e, n)) ++torn;
                received.push_back(n);
            });
            if (last) break;
            std::this_thread::yield();
        }
    });
    for (std::uint32_t n = 0; n < kRecords; ++n) {
        // Waiting for equal indices makes all 512 slots free, which is what the arrival check at
        // the end relies on.
        if (n % kBurst == 0)
            while (log->readIndex.load(std::memory_order_acquire) != log->writeIndex.load()) std::this_thread::yield();
        log->push(numbered(n));
    }
    producerDone.store(true, std::memory_order_release);
    // After the join, received and torn can be read without synchronisation, since the consumer
    // was the only thread changing them.
    consumer.join();

    EXPECT_EQ(torn, 0u);
    EXPECT_EQ(received.size() + log->dropped.load(), kRecords) << "every record arrived or was counted";
    // Strictly rising numbers rule out both repeats and reordering, while gaps are allowed because
    // drops are legitimate.
    for (std::size_t k = 1; k < received.size(); ++k)
        ASSERT_LT(received[k - 1], received[k]) << "once and in order, at " << k;
    std::vector<bool> arrived(kRecords, false);
    for (std::uint32_t n : received) arrived[n] = true;
    for (std::uint32_t n = 0; n < kRecords; ++n)
        if (n % kBurst < kSlots) {
            ASSERT_TRUE(arrived[n]) << "record " << n << " fit in an empty ring";
        }
    EXPECT_EQ(waiting(*log), 0u);
}

}  // namespace
