// The entry point and the effect record, through the built library as a host
// loads it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "support/loaded_plugin.h"
#include "support/recording_host.h"

using namespace testing_host;

namespace {

// Drives the built library from outside, the way a host does: the fixture loads it, each fixture
// test creates one or more records through the entry point, works them through their function
// pointers and closes them again. The recording host logs what the plug-in sends back, so the
// tests can also check which requests creation and closing make. A record handed out by a test
// must be closed while the library is still loaded. The last test stands apart from the fixture
// because it has to control when the library is released.
class EntryTest : public ::testing::Test {
protected:
    // A fatal failure here makes the framework skip the test body, so no test calls into a library
    // that failed to load.
    void SetUp() override { ASSERT_TRUE(plugin.loaded()) << plugin.error(); }
    LoadedPlugin plugin;
    RecordingHost host;
};

TEST_F(EntryTest, RecordIsFilledFieldByField) {
    AEffect* e = plugin.create(RecordingHost::callback());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->magic, 0x56737450);
    EXPECT_NE(e->dispatcher, nullptr);
    EXPECT_EQ(e->process, nullptr);
    EXPECT_NE(e->setParameter, nullptr);
    EXPECT_NE(e->getParameter, nullptr);
    EXPECT_EQ(e->numPrograms, 3);
    EXPECT_EQ(e->numParams, 8);
    EXPECT_EQ(e->numInputs, 2);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_EQ(e->flags, 48);
    EXPECT_EQ(e->resvd1, 0);
    EXPECT_EQ(e->resvd2, 0);
    EXPECT_EQ(e->initialDelay, 0);
    EXPECT_EQ(e->realQualities, 0);
    EXPECT_EQ(e->offQualities, 0);
    EXPECT_EQ(e->ioRatio, 1.0f);
    EXPECT_NE(e->object, nullptr);
    EXPECT_EQ(e->user, nullptr);
    // The four characters are packed with the first in the highest byte: T is 0x54, q 0x71, 7 0x37
    // and s 0x73, giving 0x54713773. The next line repeats the value as a number, so a change in
    // the packing order shows too.
    EXPECT_EQ(e->uniqueID, vstFourCC('T', 'q', '7', 's'));
    EXPECT_EQ(e->uniqueID, 0x54713773);
    EXPECT_EQ(e->version, 1600);
    EXPECT_NE(e->processReplacing, nullptr);
    EXPECT_EQ(e->processDoubleReplacing, nullptr);
    const char zeros[sizeof e->future] = {};
    EXPECT_EQ(std::memcmp(e->future, zeros, sizeof zeros), 0);

    // Fatal, because the next line indexes the first call.
    ASSERT_EQ(host.calls.size(), 1u) << "creation asks only for the host version";
    const HostCall& version = host.calls[0];
    EXPECT_TRUE(version.effectWasNull);
    EXPECT_EQ(version.opcode, audioMasterVersion);
    EXPECT_EQ(version.index, 0);
    EXPECT_EQ(version.value, 0);
    EXPECT_TRUE(version.ptrWasNull);
    EXPECT_EQ(version.opt, 0.0f);

    // Dispatched by hand so that the return value can be checked.
    EXPECT_EQ(dispatch(e, effClose), 0);
    EXPECT_EQ(host.calls.size(), 1u) << "closing sends nothing to the host";
}

TEST_F(EntryTest, NullHostCallbackStillGivesAWorkingRecord) {
    AEffect* e = plugin.create(nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->numParams, 8);
    e->setParameter(e, 4, 0.75f);
    EXPECT_EQ(e->getParameter(e, 4), 0.75f);
    closeEffect(e);
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(EntryTest, HostAnsweringZeroToTheVersionRequestGetsNoEffect) {
    host.versionAnswer = 0;
    EXPECT_EQ(plugin.create(RecordingHost::callback()), nullptr);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].opcode, audioMasterVersion);
}

TEST_F(EntryTest, AnyNonZeroVersionIsAccepted) {
    // The value -1 matters: it fails if the entry point tests for a positive version instead of a
    // non-zero one.
    for (VstIntPtr answer : {VstIntPtr{1}, VstIntPtr{-1}, VstIntPtr{2400}}) {
        host.versionAnswer = answer;
        AEffect* e = plugin.create(RecordingHost::callback());
        ASSERT_NE(e, nullptr) << answer;
        closeEffect(e);
    }
}

TEST_F(EntryTest, InstancesAreIndependent) {
    AEffect* a = plugin.create(nullptr);
    AEffect* b = plugin.create(nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a->object, b->object);
    a->setParameter(a, 6, 0.25f);
    EXPECT_EQ(a->getParameter(a, 6), 0.25f);
    EXPECT_EQ(b->getParameter(b, 6), 0.0f);
    closeEffect(a);
    // Read again after the other instance is gone, which would expose state the two share.
    EXPECT_EQ(b->getParameter(b, 6), 0.0f);
    closeEffect(b);
}

TEST_F(EntryTest, ParameterCallbacksClampIgnoreNanAndInvalidIndices) {
    AEffect* e = plugin.create(nullptr);
    ASSERT_NE(e, nullptr);
    e->setParameter(e, 4, 1.7f);
    EXPECT_EQ(e->getParameter(e, 4), 1.0f);
    e->setParameter(e, 4, -0.2f);
    EXPECT_EQ(e->getParameter(e, 4), 0.0f);
    // A value other than 0 has to be stored first. After the clamp above the parameter holds 0, so
    // a NaN turned into 0 would otherwise look the same as one ignored.
    e->setParameter(e, 4, 0.3f);
    e->setParameter(e, 4, std::nanf(""));
    EXPECT_EQ(e->getParameter(e, 4), 0.3f) << "a NaN from the host is ignored";
    // The nearest indices outside the valid range 0 to 7. Writes must be dropped and reads must
    // give 0, not the 0.5 just offered.
    e->setParameter(e, -1, 0.5f);
    e->setParameter(e, 8, 0.5f);
    EXPECT_EQ(e->getParameter(e, -1), 0.0f);
    EXPECT_EQ(e->getParameter(e, 8), 0.0f);
    closeEffect(e);
}

TEST_F(EntryTest, CallbacksOnARecordWithoutObjectDoNothing) {
    AEffect* e = plugin.create(nullptr);
    ASSERT_NE(e, nullptr);
    // Kept so the record can be made whole again. The close request sent without an object must
    // leave the record alive, since the test goes on using it.
    void* object = e->object;
    e->object = nullptr;
    EXPECT_EQ(dispatch(e, effClose), 0);
    EXPECT_EQ(dispatch(e, effGetVendorVersion), 0);
    e->setParameter(e, 0, 0.5f);
    EXPECT_EQ(e->getParameter(e, 0), 0.0f);
    // Ones, not zeros, so a callback that cleared the outputs would be noticed.
    float in[4] = {}, out[4] = {1, 1, 1, 1};
    float* ins[2] = {in, in};
    float* outs[2] = {out, out};
    e->processReplacing(e, ins, outs, 4);
    EXPECT_EQ(out[0], 1.0f);
    e->object = object;
    closeEffect(e);
}

// Without -fno-gnu-unique, dlclose would silently keep the library mapped and a
// host's re-scan would see stale statics.
TEST(EntryUnload, DlcloseReallyUnloadsTheLibrary) {
    {
        // The inner scope ends the loader's lifetime, and with it the library handle, before the
        // check below.
        LoadedPlugin plugin;
        ASSERT_TRUE(plugin.loaded()) << plugin.error();
        AEffect* e = plugin.create(nullptr);
        ASSERT_NE(e, nullptr);
        closeEffect(e);
    }
    // RTLD_NOLOAD never loads anything: it yields a handle only if the library is still mapped, so
    // null proves it is gone.
    EXPECT_EQ(dlopen(MORROWVANE_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

}  // namespace
