// Creating an effect when memory runs out: the entry answers null, frees what
// it made and never lets an exception reach the host.
#include <gtest/gtest.h>

#include "engine/morrowvane.h"
#include "host/boundary.h"
#include "support/failing_allocator.h"

using namespace morrowvane;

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
    // Preparation allocates the log's path and thread, then the two rings; a
    // failure anywhere leaves either both rings sized or both released.
    Morrowvane().prepare(128, 8000.0);  // the plug-in folder is discovered once, here
    int emptied = 0;
    for (long k = 0; k < 40; ++k) {
        Morrowvane fx;
        failing_allocator::failAt(k);
        fx.prepare(128, 8000.0);
        const bool fired = failing_allocator::fired();
        failing_allocator::disarm();
        if (!fired) break;
        if (fx.rings.historyRing.empty()) {
            ++emptied;
            EXPECT_TRUE(fx.rings.preserveRing.empty()) << k;
            EXPECT_EQ(fx.rings.historyRing.capacity(), 0u) << "released, not just emptied";
            EXPECT_EQ(fx.rings.preserveRing.capacity(), 0u);
            fx.prepare(128, 8000.0);
            EXPECT_EQ(fx.rings.historyRing.size(), 1024002u) << "a later preparation can still succeed";
        } else {
            EXPECT_EQ(fx.rings.historyRing.size(), 1024002u) << k;
            EXPECT_EQ(fx.rings.preserveRing.size(), 1024002u) << k;
        }
    }
    EXPECT_EQ(emptied, 2) << "one failure for each ring";
}
