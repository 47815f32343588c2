// Creating an effect when memory runs out: the entry answers null, frees what
// it made and never lets an exception reach the host.
#include <gtest/gtest.h>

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
