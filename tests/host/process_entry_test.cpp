// The audio callback's order of work, seen from inside a test effect: when it
// prepares and resets, what the outputs hold when process starts, and that the
// floating-point control register is flushing inside and untouched outside.
#include <gtest/gtest.h>

#include <cfenv>
#include <climits>

#include "probe_effect.h"
#include "support/recording_host.h"

using namespace probe;

namespace {


// --- preparation, reset and block size ---

struct FirstBlockCase {
    const char* what;
    std::int32_t blockSize;
    double sampleRate;
    int frames;
    // The size handed to prepare is the stored one if it is positive, otherwise the block's
    // frames: 256 stays 256 for a block of 64, while -5 with 17 frames gives 17.
    std::int32_t preparedBlockSize;
    // The stored size only grows, and only after preparing: 512 stored and 4096 frames prepares
    // with 512 and then leaves 4096.
    std::int32_t blockSizeAfter;
};

// googletest finds this by argument-dependent lookup and prints the case's description instead of
// its raw bytes.
void PrintTo(const FirstBlockCase& c, std::ostream* os) { *os << c.what; }

class FirstBlock : public ProcessEntry, public ::testing::WithParamInterface<FirstBlockCase> {};

// No state change is pending here, so the log must be "PX": the first preparation alone does not
// cause a reset.
TEST_P(FirstBlock, PreparesWithTheStoredSizeAndRateWithoutReset) {
    const FirstBlockCase& c = GetParam();
    fx().blockSize = c.blockSize;
    fx().sampleRate = c.sampleRate;
    block(c.frames);
    EXPECT_EQ(fx().callLog(), "PX");
    EXPECT_EQ(fx().preparedBlockSize, c.preparedBlockSize);
    EXPECT_EQ(fx().preparedSampleRate, c.sampleRate);
    EXPECT_TRUE(fx().prepared);
    EXPECT_EQ(fx().blockSize, c.blockSizeAfter);
    // The effect is told the frames of this block, not the stored size, which may be larger.
    EXPECT_EQ(fx().context.numFrames, c.frames);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FirstBlock,
    ::testing::Values(FirstBlockCase{"block smaller than the stored size", 256, 44100.0, 64, 256, 256},
                      FirstBlockCase{"block size 0 takes the block's frames", 0, 48000.0, 300, 300, 300},
                      FirstBlockCase{"negative block size takes the frames", -5, 96000.0, 17, 17, 17},
                      FirstBlockCase{"larger block raises the size after preparing", 512, 22050.0, 4096, 512,
                                     4096}));

// Neither field is set by the test, so prepare sees the defaults. The block of 32 is shorter than
// 128 and cannot raise the size.
TEST_F(ProcessEntry, FreshEffectPreparesWith128FramesAt44100) {
    block(32);
    EXPECT_EQ(fx().callLog(), "PX");
    EXPECT_EQ(fx().preparedBlockSize, 128);
    EXPECT_EQ(fx().preparedSampleRate, 44100.0);
}

// The size goes from 512 to 4096 and stays there for the block of 256. Only clearing the prepared
// flag brings a second prepare, and that one starts from 4096.
TEST_F(ProcessEntry, PreparesOnceUntilPreparationIsCleared) {
    fx().blockSize = 512;
    block(512);
    block(4096);
    EXPECT_EQ(fx().callLog(), "PXX") << "a larger block must not prepare again";
    EXPECT_EQ(fx().blockSize, 4096);
    block(256);
    EXPECT_EQ(fx().blockSize, 4096) << "a smaller block leaves the size alone";

    fx().prepared = false;  // as a new sample rate or block size from the host does
    fx().forgetCalls();
    block(256);
    EXPECT_EQ(fx().callLog(), "PX");
    EXPECT_EQ(fx().preparedBlockSize, 4096) << "the raised size is what the next preparation gets";
    // The argument of prepare and the effect's own field are recorded separately, and an effect
    // may read either, so they have to agree.
    EXPECT_EQ(fx().blockSizeInPrepare, 4096);
}

// The pending change is a single flag, so several changes before a block merge into one reset. The
// block that performs the reset also clears the flag.
TEST_F(ProcessEntry, PendingStateChangesGiveOneResetBeforeProcess) {
    fx().stateChanged.store(true, std::memory_order_release);
    block(64);
    EXPECT_EQ(fx().callLog(), "PRX") << "reset follows the first preparation when a change is pending";

    fx().forgetCalls();
    fx().stateChanged.store(true, std::memory_order_release);  // a program change ...
    fx().stateChanged.store(true, std::memory_order_release);  // ... and a chunk load
    block(64);
    EXPECT_EQ(fx().callLog(), "RX");
    EXPECT_FALSE(fx().stateChanged.load());

    fx().forgetCalls();
    block(64);
    EXPECT_EQ(fx().callLog(), "X") << "no change, no reset";
}

// --- blocks that must not run ---

class TooFewFrames : public ProcessEntry, public ::testing::WithParamInterface<VstInt32> {};

// Everything pending must survive a block without frames: the queued MIDI, the state change and
// the missing preparation. The real block at the end shows that they are still acted on.
TEST_P(TooFewFrames, TouchNothingAndKeepMidiQueued) {
    // The events are queued out of order, tag 1 at offset 3 and tag 2 at offset 1, so the later
    // block must deliver tag 2 first.
    queueMidi(fx(), 3, 1);
    queueMidi(fx(), 1, 2);
    fx().stateChanged.store(true);
    StereoBuffers b(16);
    effect->processReplacing(effect, b.ins, b.outs, GetParam());
    EXPECT_EQ(fx().callLog(), "");
    EXPECT_FALSE(fx().prepared);
    EXPECT_TRUE(fx().stateChanged.load());
    EXPECT_EQ(fx().midiInCount, 2);
    EXPECT_EQ(fx().blockSize, 128);
    EXPECT_TRUE(host.calls.empty()) << "not even the time request";
    // The loop covers the whole vectors, guard samples included.
    for (int ch = 0; ch < 2; ++ch)
        for (float s : b.output[ch]) ASSERT_EQ(s, StereoBuffers::kStale);

    runBlock(effect, b);
    EXPECT_EQ(fx().callLog(), "PRX");
    ASSERT_EQ(fx().context.numMidiEvents, 2) << "the kept events arrive with the next real block";
    EXPECT_EQ(fx().midi[0].data1, 2);
    EXPECT_EQ(fx().midi[1].data1, 1);
}

// INT_MIN has no positive counterpart in an int, so a check that negated the count would overflow
// on it.
INSTANTIATE_TEST_SUITE_P(Frames, TooFewFrames, ::testing::Values(0, -1, INT_MIN));

TEST_F(ProcessEntry, NullRecordOrObjectIsIgnored) {
    StereoBuffers b(8);
    // A null record has no function pointer to call through, so the entry is called directly.
    host::processReplacing(nullptr, b.ins, b.outs, 8);
    void* object = effect->object;
    effect->object = nullptr;
    runBlock(effect, b);
    // The object must be back before fx() is used, because fx() reaches the probe through this
    // pointer, and before TearDown destroys the effect.
    effect->object = object;
    EXPECT_EQ(fx().callLog(), "");
    EXPECT_EQ(b.output[0][0], StereoBuffers::kStale);
    EXPECT_TRUE(host.calls.empty());
}

// --- what the outputs hold when process starts ---

enum class Channel { Separate, Input0, Input1, Null };

struct OutputCase {
    const char* what;
    Channel out0;
    Channel out1;
    // This passes a null pointer in place of the whole array, whereas Channel::Null leaves the
    // array present with one null entry.
    bool nullInputs;
    bool nullOutputs;
    // The value is ignored when the output is absent, so rows with null outputs just hold 0.
    float expected0;  // first samples of each output when process starts
    float expected1;
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.what; }

class Outputs : public ProcessEntry, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(Outputs, AreClearedExceptInPlaceBuffers) {
    const OutputCase& c = GetParam();
    // The count is larger than kRecordedSamples, so all eight recorded samples are real ones. It
    // is also odd, so a fill working in groups of samples has a remainder to handle.
    constexpr int kFrames = 37;
    StereoBuffers b(kFrames);
    // The second argument matters only for Separate, where it selects the output buffer. The other
    // choices can make an output share an input's memory.
    const auto pick = [&](Channel channel, int separate) -> float* {
        switch (channel) {
            case Channel::Separate: return b.output[separate].data();
            case Channel::Input0: return b.input[0].data();
            case Channel::Input1: return b.input[1].data();
            case Channel::Null: return nullptr;
        }
        // The switch covers every enumerator, so this only gives the lambda a return value on the
        // path behind it.
        return nullptr;
    };
    float* outs[2] = {pick(c.out0, 0), pick(c.out1, 1)};
    effect->processReplacing(effect, c.nullInputs ? nullptr : b.ins, c.nullOutputs ? nullptr : outs, kFrames);

    ASSERT_EQ(fx().callLog(), "PX");
    const zrn::ProcessContext& seen = fx().context;
    EXPECT_EQ(seen.numInputs, 2);
    EXPECT_EQ(seen.numOutputs, 2);
    ASSERT_NE(seen.inputs, nullptr) << "a missing array reaches the effect as absent channels";
    ASSERT_NE(seen.outputs, nullptr);
    for (int ch = 0; ch < 2; ++ch) {
        // The pointers themselves are compared, so the effect must work on the host's buffers and
        // not on copies. With a null array each channel must read as null.
        EXPECT_EQ(seen.inputs[ch], c.nullInputs ? nullptr : b.ins[ch]);
        EXPECT_EQ(seen.outputs[ch], c.nullOutputs ? nullptr : outs[ch]);
    }

    const float expected[2] = {c.expected0, c.expected1};
    for (int ch = 0; ch < 2; ++ch) {
        const bool present = !c.nullOutputs && outs[ch] != nullptr;
        ASSERT_EQ(fx().outputPresent[ch], present) << ch;
        if (!present) continue;
        for (int i = 0; i < kRecordedSamples; ++i) EXPECT_EQ(fx().outputsAtStart[ch][i], expected[ch]) << ch;
        // The probe never writes audio, so after the block the outputs still hold what process
        // found. This extends the check from the eight recorded samples to all 37.
        for (int i = 0; i < kFrames; ++i) ASSERT_EQ(outs[ch][i], expected[ch]) << ch << " sample " << i;
    }
    // Nothing beyond the block is written, and untouched separate buffers stay as they were.
    for (int ch = 0; ch < 2; ++ch) {
        // These are samples 37 to 40. The input guards are checked too, since an in-place output
        // is an input buffer.
        for (int i = kFrames; i < kFrames + StereoBuffers::kGuard; ++i) {
            EXPECT_EQ(b.output[ch][i], StereoBuffers::kStale);
            EXPECT_EQ(b.input[ch][i], ch == 0 ? StereoBuffers::kInput0 : StereoBuffers::kInput1);
        }
    }
}

constexpr float kIn0 = StereoBuffers::kInput0;
constexpr float kIn1 = StereoBuffers::kInput1;

// In the crossed row output 0 is input 1 and holds -0.5, while output 1 is input 0 and holds 0.25.
// Comparing each output only with the input of the same number would clear both. In the row with a
// null inputs array the same memory is no longer known as input, so it is cleared like any other
// output.
INSTANTIATE_TEST_SUITE_P(
    Cases, Outputs,
    ::testing::Values(
        OutputCase{"separate outputs start silent", Channel::Separate, Channel::Separate, false, false, 0, 0},
        OutputCase{"in-place first, separate second", Channel::Input0, Channel::Separate, false, false, kIn0, 0},
        OutputCase{"crossed in-place channels both kept", Channel::Input1, Channel::Input0, false, false, kIn1,
                   kIn0},
        OutputCase{"null output channel skipped", Channel::Null, Channel::Separate, false, false, 0, 0},
        OutputCase{"null inputs array: nothing is in place", Channel::Input0, Channel::Input1, true, false, 0, 0},
        OutputCase{"null outputs array", Channel::Separate, Channel::Separate, false, true, 0, 0},
        OutputCase{"both arrays null", Channel::Separate, Channel::Separate, true, true, 0, 0}));

TEST_F(ProcessEntry, NullArraysBeyondTheStandInStayWithinIt) {
    // An effect declaring more channels than any host passes still sees only
    // absent channels, never memory past the stand-in.
    fx().numInputs = 1000;
    // The counts are raised on the effect after creation, so the limit has to be applied when the
    // block runs.
    fx().numOutputs = 1000;
    effect->processReplacing(effect, nullptr, nullptr, 8);
    ASSERT_EQ(fx().callLog(), "PX");
    const zrn::ProcessContext& seen = fx().context;
    // The test does not fix the reduced count, only that every channel up to it can be read and is
    // null. Requiring it to be positive keeps the loops below from passing without checking
    // anything.
    ASSERT_GT(seen.numInputs, 0);
    ASSERT_GT(seen.numOutputs, 0);
    for (int i = 0; i < seen.numInputs; ++i) ASSERT_EQ(seen.inputs[i], nullptr);
    for (int i = 0; i < seen.numOutputs; ++i) ASSERT_EQ(seen.outputs[i], nullptr);
}

// --- a preparation that throws ---

TEST_F(ProcessEntry, PrepareThatThrowsLeavesTheBlockSilentAndUnprepared) {
    // Declared first, so the register is put back even if a fatal assertion leaves the test early.
    ControlRegisterKeeper keeper;
    fx().throwOnPrepare = true;
    fx().stateChanged.store(true);
    queueMidi(fx(), 0, 1);
    StereoBuffers b(16);
    // One output is in place and one is separate, so the clearing rule can be checked on a block
    // in which process never runs.
    float* outs[2] = {b.ins[0], b.outs[1]};
    const zrn::FloatControlWord before = zrn::readFloatControl();

    effect->processReplacing(effect, b.ins, outs, 16);  // must simply return

    EXPECT_EQ(zrn::readFloatControl(), before);
    EXPECT_EQ(fx().callLog(), "P") << "neither reset nor process runs unprepared";
    EXPECT_FALSE(fx().prepared);
    EXPECT_TRUE(fx().stateChanged.load()) << "the pending change waits for a prepared effect";
    // Events of a failed block are dropped, unlike those of a block with too few frames, which
    // stay queued.
    EXPECT_EQ(fx().midiInCount, 0);
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(b.input[0][i], StereoBuffers::kInput0) << "in-place buffer spared";
        ASSERT_EQ(b.output[1][i], 0.0f) << "separate output cleared";
    }

    fx().throwOnPrepare = false;
    fx().forgetCalls();
    block(16);
    // The R comes from the change stored before the failure, which was kept until a preparation
    // succeeded.
    EXPECT_EQ(fx().callLog(), "PRX") << "the next block prepares again";
    EXPECT_TRUE(fx().prepared);
}

// --- the floating-point control register ---

enum class Setup { HostDefault, FlushAlreadyOn, RoundTowardZero };
// The block can end normally or through an exception from prepare or from process, and the
// register must be restored on each of these ways out.
enum class Path { Normal, PrepareThrows, ProcessThrows };

void PrintTo(Setup s, std::ostream* os) { *os << static_cast<int>(s); }
void PrintTo(Path p, std::ostream* os) { *os << static_cast<int>(p); }

// Builds names such as RoundTowardZeroProcessThrows, since googletest allows no spaces in them.
// The tables are indexed by the enum values and must keep the order of the enumerators.
std::string setupName(const ::testing::TestParamInfo<std::tuple<Setup, Path>>& info) {
    static const char* setups[] = {"HostDefault", "FlushAlreadyOn", "RoundTowardZero"};
    static const char* paths[] = {"Normal", "PrepareThrows", "ProcessThrows"};
    return std::string(setups[static_cast<int>(std::get<0>(info.param))]) +
           paths[static_cast<int>(std::get<1>(info.param))];
}

class ControlRegister : public ProcessEntry, public ::testing::WithParamInterface<std::tuple<Setup, Path>> {};

TEST_P(ControlRegister, FlushesInsideAndIsRestoredAfter) {
    const auto [setup, path] = GetParam();
    ControlRegisterKeeper keeper;
    // With flushing already on, a block that simply cleared the bits at its end would fail,
    // because the host's own setting has to survive.
    if (setup == Setup::FlushAlreadyOn) zrn::writeFloatControl(zrn::readFloatControl() | zrn::kFlushToZeroBits);
    // The rounding mode shares the control register on common processors, so this shows that
    // entering the block leaves other fields alone.
    if (setup == Setup::RoundTowardZero) {
        ASSERT_EQ(std::fesetround(FE_TOWARDZERO), 0);
    }
    fx().throwOnPrepare = path == Path::PrepareThrows;
    fx().throwInProcess = path == Path::ProcessThrows;
    // Read after the setup, so the changed mode is part of the value that must come back.
    const zrn::FloatControlWord before = zrn::readFloatControl();

    block(8);

    // The whole word is compared, so status flags raised by the probe's denormal arithmetic must
    // not remain either.
    EXPECT_EQ(zrn::readFloatControl(), before) << "restored bit for bit";
    EXPECT_EQ(fx().controlInPrepare, before | zrn::kFlushToZeroBits);
    // The architecture's own flush bits, whatever else the scope sets.
    const auto flush = static_cast<zrn::FloatControlWord>(testing_host::kFlushBitsAsDocumented);
    EXPECT_EQ(fx().controlInPrepare & flush, flush) << std::hex << fx().controlInPrepare;
    // When prepare throws, process never runs and its fields keep their starting values of -1 and
    // 1, which would fail these checks.
    if (path != Path::PrepareThrows) {
        EXPECT_EQ(fx().controlInProcess, before | zrn::kFlushToZeroBits);
        EXPECT_EQ(fx().controlInProcess & flush, flush) << std::hex << fx().controlInProcess;
        EXPECT_EQ(fx().denormalInputInProcess, 0.0f) << "denormal inputs read as zero";
        // The product of 1e-20 with itself is 1e-40, below the smallest normal float of about
        // 1.18e-38, so it must be flushed.
        EXPECT_EQ(fx().denormalResultInProcess, 0.0f) << "denormal results become zero";
        // A denormal times 2^24 is a normal number, so flushing results alone would leave it
        // non-zero. Only reading the operand as zero gives 0.
        EXPECT_EQ(fx().scaledDenormalInProcess, 0u) << "a denormal operand reads as zero, even for a normal result";
    }
    // If flushing was on before the block it is rightly still on now, so denormals can be expected
    // back only in the other setups.
    if (setup != Setup::FlushAlreadyOn) {
        // volatile makes the multiplication happen at run time, under the current register,
        // instead of being folded by the compiler.
        volatile float denormal = 1e-39f;
        volatile float one = 1.0f;
        EXPECT_NE(denormal * one, 0.0f) << "outside the block denormals are kept again";
        EXPECT_EQ(testing_host::scaledDenormalBits(), testing_host::kScaledDenormalBits)
            << "outside the block a denormal operand counts again";
    }
}

// Three setups times three paths give nine tests.
INSTANTIATE_TEST_SUITE_P(Cases, ControlRegister,
                         ::testing::Combine(::testing::Values(Setup::HostDefault, Setup::FlushAlreadyOn,
                                                              Setup::RoundTowardZero),
                                            ::testing::Values(Path::Normal, Path::PrepareThrows,
                                                              Path::ProcessThrows)),
                         setupName);

TEST(FlushToZeroScope, NestedScopesUnwindToTheOriginal) {
    ControlRegisterKeeper keeper;
    // The bits are cleared first so that the outer scope has something to change, whatever state
    // the thread started in.
    const zrn::FloatControlWord original = zrn::readFloatControl() & ~zrn::kFlushToZeroBits;
    zrn::writeFloatControl(original);
    {
        const zrn::FlushToZeroScope outer;
        {
            // This scope finds flushing already on. If it cleared the bits on leaving instead of
            // restoring the saved word, the rest of the outer scope would run without flushing.
            const zrn::FlushToZeroScope inner;
            EXPECT_EQ(zrn::readFloatControl(), original | zrn::kFlushToZeroBits);
            const auto flush = static_cast<zrn::FloatControlWord>(testing_host::kFlushBitsAsDocumented);
            EXPECT_EQ(zrn::readFloatControl() & flush, flush);
            EXPECT_EQ(testing_host::scaledDenormalBits(), 0u) << "a denormal operand reads as zero";
        }
        EXPECT_EQ(zrn::readFloatControl(), original | zrn::kFlushToZeroBits) << "inner restores what it found";
    }
    EXPECT_EQ(zrn::readFloatControl(), original);
}

}  // namespace
