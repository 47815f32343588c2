// The host's transport and tempo as the effect sees them: every field taken
// from the host's record only under its validity flag, defaults otherwise, and
// one time request per block with the fixed request bits.
#include <gtest/gtest.h>

#include "probe_effect.h"
#include "support/recording_host.h"

using namespace probe;
using testing_host::HostCall;
using testing_host::RecordingHost;

namespace {

// Checks how one processed block turns the host's time record into the effect's ProcessContext.
// Each parametrised case pairs a kind of host answer and a set of flags with the context values
// expected afterwards. The fixture test builds the record, creates a probe effect, runs one block,
// then compares the context and the request the host recorded. Two further tests cover
// out-of-range values and the number of requests over several blocks. The recorded calls are
// cleared after creation where requests are counted, because creating the effect may call the host
// too.
enum class Answer { NoCallback, CallbackCleared, Null, Record };

// Holds validity bits only. The transport bits for playing, recording and cycle are added by the
// cases that want them, so a case using this alone expects a stopped transport.
constexpr VstInt32 kAllValid = kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstCyclePosValid | kVstTimeSigValid;

// The initial values are the expected defaults, so a case names only the fields that differ from
// them. The sample rate is absent because it does not depend on the case.
struct Seen {
    bool hasTimeInfo = false;
    bool isPlaying = false;
    bool isRecording = false;
    bool isCycleActive = false;
    bool tempoValid = false;
    bool ppqPositionValid = false;
    double tempo = 120.0;
    double ppqPosition = 0.0;
    double barStartPosition = 0.0;
    double cycleStart = 0.0;
    double cycleEnd = 0.0;
    double samplePosition = 0.0;
    std::int32_t timeSigNumerator = 4;
    std::int32_t timeSigDenominator = 4;
};

struct TimeCase {
    const char* what;
    Answer answer;
    VstInt32 flags;
    Seen expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's description on failure
// instead of its raw bytes.
void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.what; }

// The host's record for every case; only `flags` changes.
VstTimeInfo hostRecord(VstInt32 flags) {
    // Each value set below differs from the default in Seen, for example tempo 90 against 120 and
    // 7/8 against 4/4, so a field copied without its flag makes a comparison fail.
    VstTimeInfo info{};
    info.samplePos = 4410.0;
    info.sampleRate = 96000.0;
    info.ppqPos = 8.5;
    info.tempo = 90.0;
    info.barStartPos = 8.0;
    info.cycleStartPos = 4.0;
    info.cycleEndPos = 12.0;
    info.timeSigNumerator = 7;
    info.timeSigDenominator = 8;
    info.flags = flags;
    return info;
}

Seen defaults() { return Seen{}; }

// Starting point for a non-null record: its presence and the sample position are expected whatever
// the flags are. The callback then adds what the case's flags let through.
Seen answered(void (*change)(Seen&)) {
    Seen s;
    s.hasTimeInfo = true;
    s.samplePosition = 4410.0;
    change(s);
    return s;
}

class TimeInfo : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TimeInfo, FillsTheContextByFlagsWithDefaults) {
    const TimeCase& c = GetParam();
    RecordingHost host;
    VstTimeInfo info = hostRecord(c.flags);
    // The host keeps a pointer to the local record, so info has to outlive the block run below.
    host.timeInfo = c.answer == Answer::Null ? nullptr : &info;
    AEffect* effect = host::createEffect(c.answer == Answer::NoCallback ? nullptr : RecordingHost::callback(),
                                         &makeProbe);
    ASSERT_NE(effect, nullptr);
    ProbeEffect& fx = probeOf(effect);
    // Differs from the record's 96000, so that taking the rate from the host would show.
    fx.sampleRate = 48000.0;
    // The effect is created with a working callback and loses it only now, so the block itself has
    // to cope with a null one.
    if (c.answer == Answer::CallbackCleared) host::recordOf(effect).hostCallback = nullptr;
    host.calls.clear();

    StereoBuffers b(32);
    runBlock(effect, b);

    ASSERT_EQ(fx.callLog(), "PX");
    const zrn::ProcessContext& got = fx.context;
    const Seen& want = c.expected;
    EXPECT_EQ(got.hasTimeInfo, want.hasTimeInfo);
    EXPECT_EQ(got.isPlaying, want.isPlaying);
    EXPECT_EQ(got.isRecording, want.isRecording);
    EXPECT_EQ(got.isCycleActive, want.isCycleActive);
    EXPECT_EQ(got.tempoValid, want.tempoValid);
    EXPECT_EQ(got.ppqPositionValid, want.ppqPositionValid);
    EXPECT_EQ(got.tempo, want.tempo);
    EXPECT_EQ(got.ppqPosition, want.ppqPosition);
    EXPECT_EQ(got.barStartPosition, want.barStartPosition);
    EXPECT_EQ(got.cycleStart, want.cycleStart);
    EXPECT_EQ(got.cycleEnd, want.cycleEnd);
    EXPECT_EQ(got.samplePosition, want.samplePosition);
    EXPECT_EQ(got.timeSigNumerator, want.timeSigNumerator);
    EXPECT_EQ(got.timeSigDenominator, want.timeSigDenominator);
    EXPECT_EQ(got.sampleRate, 48000.0) << "the rate is the effect's, never the host record's";

    // A null answer still counts as a request: the host is asked and has nothing to give. Only a
    // missing callback leads to no call.
    const bool asks = c.answer == Answer::Null || c.answer == Answer::Record;
    // Fatal on a mismatch, so that calls[0] below is never read from an empty list.
    ASSERT_EQ(host.calls.size(), asks ? 1u : 0u);
    if (asks) {
        const HostCall& call = host.calls[0];
        EXPECT_FALSE(call.effectWasNull);
        EXPECT_EQ(call.opcode, audioMasterGetTime);
        EXPECT_EQ(call.index, 0);
        // The same bits are expected in each asking case, whatever flags the record carries, as
        // the request goes out before the answer is known.
        EXPECT_EQ(call.value, 0x3e00);
        EXPECT_TRUE(call.ptrWasNull);
        EXPECT_EQ(call.opt, 0.0f);
    }
    // Comes last because fx and got refer into the effect.
    host::destroyEffect(effect);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TimeInfo,
    ::testing::Values(
        TimeCase{"no host callback", Answer::NoCallback, kAllValid, defaults()},
        TimeCase{"callback cleared after creation", Answer::CallbackCleared, kAllValid, defaults()},
        TimeCase{"null answer", Answer::Null, kAllValid, defaults()},
        TimeCase{"everything valid and running",
                 Answer::Record,
                 kAllValid | kVstTransportPlaying | kVstTransportRecording | kVstTransportCycleActive,
                 answered([](Seen& s) {
                     s.isPlaying = s.isRecording = s.isCycleActive = true;
                     s.tempoValid = s.ppqPositionValid = true;
                     s.tempo = 90.0;
                     s.ppqPosition = 8.5;
                     s.barStartPosition = 8.0;
                     s.cycleStart = 4.0;
                     s.cycleEnd = 12.0;
                     s.timeSigNumerator = 7;
                     s.timeSigDenominator = 8;
                 })},
        TimeCase{"no flags: only the sample position", Answer::Record, 0, answered([](Seen&) {})},
        TimeCase{"tempo 90 without its flag gives 120", Answer::Record, kAllValid & ~kVstTempoValid,
                 answered([](Seen& s) {
                     // The tempo and its validity flag are left out, so they stay at 120 and false
                     // although the record holds 90.
                     s.ppqPositionValid = true;
                     s.ppqPosition = 8.5;
                     s.barStartPosition = 8.0;
                     s.cycleStart = 4.0;
                     s.cycleEnd = 12.0;
                     s.timeSigNumerator = 7;
                     s.timeSigDenominator = 8;
                 })},
        TimeCase{"cycle active without cycle positions", Answer::Record, kVstTransportCycleActive | kVstTempoValid,
                 answered([](Seen& s) {
                     // The active state and the cycle positions have separate flags: here the
                     // cycle counts as active while start and end stay 0, not the record's 4 and
                     // 12.
                     s.isCycleActive = true;
                     s.tempoValid = true;
                     s.tempo = 90.0;
                 })},
        TimeCase{"cycle positions without the cycle active", Answer::Record, kVstCyclePosValid,
                 answered([](Seen& s) {
                     s.cycleStart = 4.0;
                     s.cycleEnd = 12.0;
                 })},
        TimeCase{"playing alone", Answer::Record, kVstTransportPlaying, answered([](Seen& s) { s.isPlaying = true; })},
        TimeCase{"recording alone", Answer::Record, kVstTransportRecording,
                 answered([](Seen& s) { s.isRecording = true; })},
        TimeCase{"transport changed is not playing", Answer::Record, kVstTransportChanged, answered([](Seen&) {})},
        TimeCase{"bar start alone", Answer::Record, kVstBarsValid,
                 answered([](Seen& s) { s.barStartPosition = 8.0; })},
        TimeCase{"position alone", Answer::Record, kVstPpqPosValid, answered([](Seen& s) {
                     // The position has a validity field of its own in the context. Bar start and
                     // cycle positions have none among the fields compared here, where a missing
                     // one simply reads 0.
                     s.ppqPositionValid = true;
                     s.ppqPosition = 8.5;
                 })},
        TimeCase{"time signature alone", Answer::Record, kVstTimeSigValid, answered([](Seen& s) {
                     // One flag covers both halves of the signature, so 7/8 arrives together or
                     // 4/4 stays.
                     s.timeSigNumerator = 7;
                     s.timeSigDenominator = 8;
                 })}));

TEST(TimeInfoValues, AreCopiedUncheckedUnderTheirFlags) {
    RecordingHost host;
    VstTimeInfo info = hostRecord(kAllValid);
    // Values no sensible host would send. They must arrive unchanged, which rules out clamping or
    // replacing them with defaults.
    info.tempo = 1000.0;
    info.ppqPos = -3.0;
    info.samplePos = -1.0;
    info.timeSigNumerator = 0;
    info.timeSigDenominator = -2;
    host.timeInfo = &info;
    AEffect* effect = host::createEffect(RecordingHost::callback(), &makeProbe);
    ASSERT_NE(effect, nullptr);
    StereoBuffers b(16);
    runBlock(effect, b);
    const zrn::ProcessContext& got = probeOf(effect).context;
    EXPECT_EQ(got.tempo, 1000.0);
    EXPECT_EQ(got.ppqPosition, -3.0);
    EXPECT_EQ(got.samplePosition, -1.0);
    EXPECT_EQ(got.timeSigNumerator, 0);
    EXPECT_EQ(got.timeSigDenominator, -2);
    host::destroyEffect(effect);
}

TEST(TimeInfoRequests, OnePerBlockAndNoneForEmptyBlocks) {
    RecordingHost host;
    AEffect* effect = host::createEffect(RecordingHost::callback(), &makeProbe);
    ASSERT_NE(effect, nullptr);
    host.calls.clear();
    StereoBuffers b(16);
    runBlock(effect, b);
    // A block of zero frames between normal ones must ask nothing: the four calls give 1 + 0 + 1 +
    // 1 = 3 requests.
    effect->processReplacing(effect, b.ins, b.outs, 0);
    runBlock(effect, b);
    runBlock(effect, b);
    EXPECT_EQ(host.calls.size(), 3u);
    // Together with the total of 3 above, this shows that the blocks made no other kind of host
    // call.
    EXPECT_EQ(host.countOf(audioMasterGetTime), 3);
    for (const HostCall& call : host.calls) EXPECT_EQ(call.value, 0x3e00);
    host::destroyEffect(effect);
}

}  // namespace
