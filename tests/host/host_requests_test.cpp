// Over a long scripted session the plug-in asks the host for its version, for
// time information and (if it ever sends MIDI) to take events, and nothing else.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "support/event_list.h"
#include "support/loaded_plugin.h"
#include "support/recording_host.h"

using namespace testing_host;

namespace {

// Runs one effect through a whole host session and then checks every request the host received
// against a short list. The session first sweeps opcodes and indices, then exercises parameters
// and properties, then plays blocks mixed with events, program changes and chunk round trips, and
// finally changes the sample rate and closes. The checks come after closing, so requests made
// while shutting down count as well.
TEST(HostRequests, OnlyVersionTimeAndEventRequestsAreEverSent) {
    LoadedPlugin plugin;
    ASSERT_TRUE(plugin.loaded()) << plugin.error();
    RecordingHost host;
    VstTimeInfo time{};
    time.sampleRate = 48000.0;
    time.tempo = 97.0;
    time.flags = kVstTransportPlaying | kVstTempoValid | kVstPpqPosValid;
    host.timeInfo = &time;
    AEffect* e = plugin.create(RecordingHost::callback());
    ASSERT_NE(e, nullptr);

    // One scratch buffer serves as the pointer argument of every opcode in the sweep, whether the
    // opcode writes text, a structure or a pointer; the alignment covers the stricter of these.
    alignas(16) char text[256];
    VstPinProperties pin;
    VstParameterProperties properties;
    std::vector<float> left(512), right(512), outLeft(512), outRight(512);
    float* ins[2] = {left.data(), right.data()};
    float* outs[2] = {outLeft.data(), outRight.data()};
    const auto block = [&](VstInt32 frames) { e->processReplacing(e, ins, outs, frames); };

    dispatch(e, effOpen);
    dispatch(e, effSetSampleRate, 0, 0, nullptr, 48000.0f);
    dispatch(e, effSetBlockSize, 0, 512);
    // The range starts below zero to include opcodes that cannot exist. Closing is left out
    // because the rest of the session needs the effect.
    for (VstInt32 op = -2; op <= 90; ++op) {
        if (op == effClose) continue;
        // Goes one step past both ends of the eight parameters.
        for (VstInt32 index = -1; index <= 8; ++index) {
            // Cleared before each call, so what one opcode wrote is not read as input by the next.
            std::memset(text, 0, sizeof text);
            dispatch(e, op, index, 0, text, 0.0f);
        }
    }
    for (VstInt32 i = 0; i < 8; ++i) {
        dispatch(e, effGetParameterProperties, i, 0, &properties);
        std::string value = "1/4";
        dispatch(e, effString2Parameter, i, 0, value.data());
        value = "33";
        dispatch(e, effString2Parameter, i, 0, value.data());
        // Steps through 0, 0.25, 0.5, 0.75 and 1, then starts again at 0 for index 5.
        e->setParameter(e, i, 0.25f * static_cast<float>(i % 5));
        e->getParameter(e, i);
    }
    dispatch(e, effGetInputProperties, 0, 0, &pin);
    dispatch(e, effGetOutputProperties, 1, 0, &pin);
    std::string word = "receiveVstTimeInfo";
    dispatch(e, effCanDo, 0, 0, word.data());

    dispatch(e, effMainsChanged, 0, 1);
    EventList events;
    // Offsets run from 0 to 39, so they fit even the 64-frame blocks below.
    for (int i = 0; i < 40; ++i) events.addMidi(i, 0x90, 60, 100);
    for (int round = 0; round < 20; ++round) {
        dispatch(e, effProcessEvents, 0, 0, events.list());
        dispatch(e, effSetProgram, 0, round % 3);
        e->setParameter(e, 1, round % 2 == 0 ? 0.5f : 0.0f);
        block(round % 2 == 0 ? 512 : 64);
        void* data = nullptr;
        const VstIntPtr size = dispatch(e, effGetChunk, 0, 0, &data);
        // The chunk pointer refers to the plug-in's own memory, so the bytes are copied before
        // being handed back to it.
        std::vector<std::uint8_t> saved(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
        dispatch(e, effSetChunk, 0, size, saved.data());
        // An empty block right after a chunk load, while that change may still be pending.
        block(0);
    }
    dispatch(e, effMainsChanged, 0, 0);
    dispatch(e, effSetSampleRate, 0, 0, nullptr, 44100.0f);
    dispatch(e, effMainsChanged, 0, 1);
    block(128);
    closeEffect(e);

    const std::set<VstInt32> allowed = {audioMasterVersion, audioMasterGetTime, audioMasterProcessEvents};
    ASSERT_FALSE(host.calls.empty());
    EXPECT_EQ(host.calls.front().opcode, audioMasterVersion);
    // Neither the opcode sweep nor the rate change may make the plug-in ask for the version again.
    EXPECT_EQ(host.countOf(audioMasterVersion), 1);
    for (const HostCall& call : host.calls) EXPECT_EQ(allowed.count(call.opcode), 1u) << "opcode " << call.opcode;
}

}  // namespace
