// MIDI around one block: the queued input sorted stably and clamped into the
// block, and the effect's outgoing events handed to the host in its own format
// only when the effect says it sends MIDI.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "probe_effect.h"
#include "support/recording_host.h"

using namespace probe;

namespace {

using testing_host::RecordingHost;
using ProcessMidi = ProcessEntry;

// --- incoming ---

struct SortCase {
    const char* what;
    int frames;
    std::vector<std::int32_t> queued;       // offsets in arrival order
    std::vector<std::int32_t> offsets;      // as process sees them
    std::vector<std::uint8_t> arrivalOrder;  // which queued event each one is
};

void PrintTo(const SortCase& c, std::ostream* os) { *os << c.what; }

class IncomingMidi : public ProcessMidi, public ::testing::WithParamInterface<SortCase> {};

TEST_P(IncomingMidi, IsSortedStablyThenClampedIntoTheBlock) {
    const SortCase& c = GetParam();
    // The arrival index travels in data1, so the test can tell events with equal offsets apart
    // after sorting.
    for (std::size_t i = 0; i < c.queued.size(); ++i) queueMidi(fx(), c.queued[i], static_cast<std::uint8_t>(i));
    block(c.frames);
    ASSERT_EQ(fx().callLog(), "PX");
    const zrn::ProcessContext& seen = fx().context;
    // Only the pointer is kept in the context. The contents are compared through fx().midi, which
    // the probe copied during process, because the queue is emptied once the block is done.
    EXPECT_EQ(seen.midiEvents, fx().midiIn) << "the queue itself, sorted in place";
    ASSERT_EQ(seen.numMidiEvents, static_cast<std::int32_t>(c.offsets.size()));
    for (std::size_t i = 0; i < c.offsets.size(); ++i) {
        EXPECT_EQ(fx().midi[i].deltaFrames, c.offsets[i]) << i;
        EXPECT_EQ(fx().midi[i].data1, c.arrivalOrder[i]) << i;
        EXPECT_EQ(fx().midi[i].status, 0x90);
        EXPECT_EQ(fx().midi[i].data2, 100);
        EXPECT_EQ(fx().midi[i].size, 3);
    }
    EXPECT_EQ(fx().midiInCount, 0) << "emptied after the block";

    // Nothing is queued for this second block, so any event seen here would be left over from the
    // first.
    block(c.frames);
    EXPECT_EQ(fx().context.numMidiEvents, 0) << "no event is delivered twice";
}

// In the first row the offsets 5, 3, 3, 700 sort to 3, 3, 5, 700, which is arrival order 1, 2, 0,
// 3, and 700 is then cut to 511, the last frame. In the one-frame row every offset ends up 0, yet
// the order must be 1, 2, 0. Clamping first would make all three equal and leave them as 0, 1, 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, IncomingMidi,
    ::testing::Values(
        SortCase{"equal offsets keep arrival order", 512, {5, 3, 3, 700}, {3, 3, 5, 511}, {1, 2, 0, 3}},
        SortCase{"last frame stays, later ones clamp to it", 512, {511, 512, 0}, {0, 511, 511}, {2, 0, 1}},
        SortCase{"sorting happens before clamping", 1, {3, 0, 2}, {0, 0, 0}, {1, 2, 0}},
        SortCase{"already sorted", 64, {0, 1, 1, 63}, {0, 1, 1, 63}, {0, 1, 2, 3}},
        SortCase{"empty queue", 64, {}, {}, {}}));

TEST_F(ProcessMidi, AFullQueueIsSortedStably) {
    // Enough events that a sort switching strategy for long runs would show.
    for (int i = 0; i < zrn::kMidiQueueCapacity; ++i) {
        zrn::MidiEvent e;
        // As 37 and 100 have no common factor, two events share an offset exactly when their
        // arrival indexes differ by a multiple of 100. Events that tie are therefore far apart in
        // the queue.
        e.deltaFrames = (zrn::kMidiQueueCapacity - i) * 37 % 100;
        // The arrival index is split into two 7-bit halves: 300 becomes 44 here and 2 in data2,
        // and 2 * 128 + 44 gives 300 again.
        e.data1 = static_cast<std::uint8_t>(i & 0x7f);
        e.data2 = static_cast<std::uint8_t>(i >> 7);
        fx().midiIn[fx().midiInCount++] = e;
    }
    // The offsets stay below 100, so clamping to 512 frames changes none of them and only the sort
    // is tested.
    block(512);
    ASSERT_EQ(fx().context.numMidiEvents, zrn::kMidiQueueCapacity);
    std::vector<int> seenCount(zrn::kMidiQueueCapacity, 0);
    for (int i = 0; i < zrn::kMidiQueueCapacity; ++i) {
        const zrn::MidiEvent& e = fx().midi[i];
        const int arrival = e.data1 | (e.data2 << 7);
        // A fatal check, because the index is used to address seenCount on the next line.
        ASSERT_LT(arrival, zrn::kMidiQueueCapacity);
        ++seenCount[static_cast<std::size_t>(arrival)];
        // Recomputing the offset from the arrival index shows that each event moved as a whole,
        // with its data still attached to its own offset.
        EXPECT_EQ(e.deltaFrames, (zrn::kMidiQueueCapacity - arrival) * 37 % 100);
        if (i == 0) continue;
        const zrn::MidiEvent& p = fx().midi[i - 1];
        ASSERT_LE(p.deltaFrames, e.deltaFrames) << i;
        if (p.deltaFrames == e.deltaFrames) {
            // Among equal offsets the earlier arrival must come first.
            ASSERT_LT(p.data1 | (p.data2 << 7), arrival) << "stable at " << i;
        }
    }
    // A count of one for each index means that the sort neither lost nor duplicated an event.
    EXPECT_TRUE(std::all_of(seenCount.begin(), seenCount.end(), [](int n) { return n == 1; }));
}

// --- outgoing ---

struct OutgoingCase {
    const char* what;
    bool sendsMidi;
    // If false, the effect is created with a null host callback, and the outgoing events have
    // nowhere to go.
    bool withCallback;
    int queued;
    int claimed;  // midiOutCount the effect leaves behind, unless kNoClaim
    int expectSent;
};

void PrintTo(const OutgoingCase& c, std::ostream* os) { *os << c.what; }

// This does not build on ProcessEntry, because each case decides for itself whether the effect
// gets a host callback.
class OutgoingMidi : public ::testing::TestWithParam<OutgoingCase> {};

TEST_P(OutgoingMidi, ReachesTheHostOnlyFromAnEffectThatSendsMidi) {
    const OutgoingCase& c = GetParam();
    RecordingHost host;
    // Starts at -1 so that a handler that never ran cannot be mistaken for one called before
    // process, which would store 0.
    int processCallsAtSend = -1;
    std::vector<VstMidiEvent> received;
    std::size_t numEvents = 0;
    VstIntPtr reserved = -1;
    AEffect* effect = host::createEffect(c.withCallback ? RecordingHost::callback() : nullptr, &makeProbe);
    ASSERT_NE(effect, nullptr);
    ProbeEffect& fx = probeOf(effect);
    // The handler captures local variables by reference, and they stay alive until the effect is
    // destroyed at the end of the test.
    host.handler = [&](AEffect* e, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float, VstIntPtr& answer) {
        if (opcode != audioMasterProcessEvents) return false;
        EXPECT_EQ(e, effect);
        EXPECT_EQ(ptr, &host::recordOf(effect).hostEventBlock.list);
        // The probe logs X on entering process, so a value of 1 means the events were sent after
        // it had started, and 0 that they came too early.
        processCallsAtSend = fx.countOf('X');
        const auto* list = static_cast<const VstEvents*>(ptr);
        numEvents = static_cast<std::size_t>(list->numEvents);
        reserved = list->reserved;
        for (std::size_t i = 0; i < numEvents; ++i) {
            // Each entry must point to the event of the same index in the record's own storage.
            EXPECT_EQ(list->events[i], reinterpret_cast<VstEvent*>(&host::recordOf(effect).hostEventBlock.events[i]));
            // Copied during the callback, since the storage belongs to the record and not to the
            // host.
            received.push_back(*reinterpret_cast<const VstMidiEvent*>(list->events[i]));
        }
        answer = 1;
        return true;
    };
    fx.sendsMidi = c.sendsMidi;
    fx.outgoingToQueue = c.queued;
    fx.outgoingCountToClaim = c.claimed;
    // Stale bytes from earlier use must not leak into what the host reads.
    std::memset(static_cast<void*>(&host::recordOf(effect).hostEventBlock), 0xa5, sizeof host::recordOf(effect).hostEventBlock);

    StereoBuffers b(64);
    runBlock(effect, b);

    // Holds in every case: events that may not be sent are discarded, not saved for a later block.
    EXPECT_EQ(fx.midiOutCount, 0);
    // All events go out in one call, and an empty list causes no call at all.
    EXPECT_EQ(host.countOf(audioMasterProcessEvents), c.expectSent > 0 ? 1 : 0);
    if (c.expectSent > 0) {
        const auto call = std::find_if(host.calls.begin(), host.calls.end(),
                                       [](const auto& h) { return h.opcode == audioMasterProcessEvents; });
        EXPECT_EQ(call->index, 0);
        EXPECT_EQ(call->value, 0);
        EXPECT_EQ(call->opt, 0.0f);
        EXPECT_EQ(processCallsAtSend, 1) << "sent after process";
        EXPECT_EQ(reserved, 0);
    }
    // The handler does not run when nothing is sent, so numEvents then still has its initial 0.
    ASSERT_EQ(numEvents, static_cast<std::size_t>(c.expectSent));
    for (std::size_t i = 0; i < received.size(); ++i) {
        const VstMidiEvent& got = received[i];
        // Rebuilding the event from its position also checks that the events arrive in the order
        // the effect queued them.
        const zrn::MidiEvent want = ProbeEffect::outgoingEvent(static_cast<int>(i));
        // Fields not set below stay zero. Together with the 0xa5 bytes written earlier, the memcmp
        // reveals a field that the conversion forgot to fill.
        VstMidiEvent expected{};
        expected.type = kVstMidiType;
        expected.byteSize = 32;
        expected.deltaFrames = want.deltaFrames;
        expected.midiData[0] = static_cast<char>(want.status);
        expected.midiData[1] = static_cast<char>(want.data1);
        expected.midiData[2] = static_cast<char>(want.data2);
        ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0)
            << "event " << i << ": type " << got.type << " byteSize " << got.byteSize << " flags " << got.flags
            << " noteLength " << got.noteLength << " noteOffset " << got.noteOffset << " detune "
            << int(got.detune);
    }
    host::destroyEffect(effect);
}

// The claimed counts overwrite midiOutCount after the events are queued. With 5000 the list must
// be cut to the queue's capacity, so nothing behind the array is read, and with -7 the two queued
// events are not sent.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutgoingMidi,
    ::testing::Values(OutgoingCase{"sending effect", true, true, 3, ProbeEffect::kNoClaim, 3},
                      OutgoingCase{"effect that does not send", false, true, 3, ProbeEffect::kNoClaim, 0},
                      OutgoingCase{"nothing queued", true, true, 0, ProbeEffect::kNoClaim, 0},
                      OutgoingCase{"no host callback", true, false, 3, ProbeEffect::kNoClaim, 0},
                      OutgoingCase{"a full queue", true, true, zrn::kMidiQueueCapacity, ProbeEffect::kNoClaim, zrn::kMidiQueueCapacity},
                      OutgoingCase{"count claimed beyond the queue is cut", true, true, zrn::kMidiQueueCapacity, 5000,
                                   zrn::kMidiQueueCapacity},
                      OutgoingCase{"negative count sends nothing", true, true, 2, -7, 0}));

TEST_F(ProcessMidi, OutgoingCountLeftFromOutsideTheBlockIsNotSent) {
    fx().sendsMidi = true;
    fx().midiOut[0] = ProbeEffect::outgoingEvent(0);
    // The probe queues nothing itself and leaves this count alone in process, so the block has to
    // discard it or the host would receive an event that process never produced.
    fx().midiOutCount = 1;
    block(64);
    EXPECT_EQ(host.countOf(audioMasterProcessEvents), 0);
    EXPECT_EQ(fx().context.numMidiEvents, 0);
}

}  // namespace
