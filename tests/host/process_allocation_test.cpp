// The audio callback must not allocate: a block with a full MIDI queue in both
// directions, time information and a first preparation runs with every
// allocation armed to fail.
#include <gtest/gtest.h>

#include "probe_effect.h"
#include "support/failing_allocator.h"

using namespace probe;

namespace {

VstTimeInfo timeInfo{};
int eventLists = 0;

// A host that answers without allocating, unlike the recording one.
VstIntPtr quietHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    switch (opcode) {
        case audioMasterVersion: return kVstVersion;
        case audioMasterGetTime: return reinterpret_cast<VstIntPtr>(&timeInfo);
        case audioMasterProcessEvents: ++eventLists; return 1;
        default: return 0;
    }
}

TEST(ProcessAllocation, BlocksAllocateNothing) {
    timeInfo.flags = kVstTempoValid | kVstTransportPlaying;
    timeInfo.tempo = 133.0;
    AEffect* effect = host::createEffect(&quietHost, &makeProbe);
    ASSERT_NE(effect, nullptr);
    ProbeEffect& fx = probeOf(effect);
    fx.sendsMidi = true;
    fx.outgoingToQueue = zrn::kMidiQueueCapacity;
    StereoBuffers b(256);
    float* outs[2] = {b.ins[0], b.outs[1]};

    failing_allocator::failAt(0);
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < zrn::kMidiQueueCapacity; ++i) queueMidi(fx, zrn::kMidiQueueCapacity - i, 0);
        fx.stateChanged.store(true);
        effect->processReplacing(effect, b.ins, outs, 256);
    }
    const bool allocated = failing_allocator::fired();
    failing_allocator::disarm();

    EXPECT_FALSE(allocated);
    EXPECT_EQ(fx.callLog(), "PRXRXRX");
    EXPECT_EQ(fx.context.numMidiEvents, zrn::kMidiQueueCapacity);
    EXPECT_EQ(eventLists, 3);
    host::destroyEffect(effect);
}

}  // namespace
