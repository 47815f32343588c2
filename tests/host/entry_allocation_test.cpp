// Creating an effect when memory runs out: the entry answers null, frees what
// it made and never lets an exception reach the host.
#include <gtest/gtest.h>

#include "engine/morrowvane.h"
#include "host/boundary.h"
#include "support/failing_allocator.h"

extern "C" AEffect* VSTPluginMain(audioMasterCallback hostCallback);

TEST(EntryAllocationFailure, EveryFailingAllocationAnswersNullWithoutLeaks) {
    int failures = 0;
    bool succeeded = false;
    for (long k = 0; k < 10000 && !succeeded; ++k) {
        const long before = failing_allocator::liveAllocations();
        failing_allocator::failAt(k);
        AEffect* effect = VSTPluginMain(nullptr);
        const bool fired = failing_allocator::fired();
        failing_allocator::disarm();
        if (fired) {
            EXPECT_EQ(effect, nullptr) << "allocation " << k;
            ++failures;
        } else {
            ASSERT_NE(effect, nullptr);
            succeeded = true;
            effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        }
        EXPECT_EQ(failing_allocator::liveAllocations(), before) << "allocation " << k;
    }
    EXPECT_TRUE(succeeded);
    EXPECT_GT(failures, 8) << "construction should allocate at least once per parameter";
}

TEST(EngineAllocationFailure, RingsThatCannotBeAllocatedStayEmpty) {
    Morrowvane fx;
    for (long k : {0L, 1L}) {  // the history ring, then the preserve ring
        failing_allocator::failAt(k);
        fx.prepare(128, 44100.0);
        const bool fired = failing_allocator::fired();
        failing_allocator::disarm();
        ASSERT_TRUE(fired) << k;
        EXPECT_TRUE(fx.historyRing.empty()) << k;
        EXPECT_TRUE(fx.preserveRing.empty()) << k;
        EXPECT_EQ(fx.historyRing.capacity(), 0u) << "released, not just emptied";
    }
    fx.prepare(128, 8000.0);
    EXPECT_EQ(fx.historyRing.size(), 1024002u) << "a later preparation can still succeed";
}
