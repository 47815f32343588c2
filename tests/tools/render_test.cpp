// Renders: through the real Morrowvane library, through the probe for exact
// audio paths, and the built-in phrase itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "tools/core/test_phrase.h"
#include "tools/host_run.h"
#include "tools/vst/preset_file.h"

using namespace hosttest;

namespace {

// A bar is four beats of 24000 frames each, 96000 in all, so eight bars make 768000, the figure
// that some tests below spell out. It holds only for a phrase made at 120 bpm and 48 kHz.
constexpr std::int64_t kPhraseFrames = 8 * 96000;  // eight bars at 120 and 48 kHz

TEST(Render, MorrowvaneRendersTheBuiltInPhraseToAStereoFileOfItsLength) {
    TempFolder folder;
    // By index and normalised value: "Time" to "2 bars" and back to "Release".
    const HostRun run = runHost({MORROWVANE_PLUGIN_PATH, "-o", folder.path("out.wav"), "--at", "2bars", "1=0.5n",
                                 "--at", "6bars", "1=0n"});
    // An ASSERT, since reading the output means nothing after a failed run; the host's error text
    // is printed instead.
    ASSERT_EQ(run.code, 0) << run.err;
    const hosttool::Audio out = readAudio(folder.path("out.wav"));
    EXPECT_EQ(out.channels.size(), 2u);
    EXPECT_EQ(out.frames(), kPhraseFrames);
    EXPECT_EQ(out.sampleRate, 48000.0);
    // Only a fragment of the output is matched, so other text may surround it. 768000 / 48000
    // gives the 16.000 seconds.
    EXPECT_NE(run.out.find("rendered 768000 frames (16.000 s) at 48000 Hz"), std::string::npos) << run.out;
}

TEST(Render, MorrowvaneTakesAMonoFileAndGivesStereoWithTheTail) {
    TempFolder folder;
    hosttool::Audio mono;
    mono.sampleRate = 44100;
    mono.channels.assign(1, std::vector<float>(44100, 0.25f));
    writeAudio(folder.path("mono.wav"), mono);
    // Blocks of 333 frames divide neither the input nor the total evenly: 66150 frames are 198
    // whole blocks and 216 frames over, so a short last block must not change the length.
    const HostRun run = runHost({MORROWVANE_PLUGIN_PATH, "-i", folder.path("mono.wav"), "-o", folder.path("out.flac"),
                                 "--tail", "0.5s", "--block", "333"});
    ASSERT_EQ(run.code, 0) << run.err;
    const hosttool::Audio out = readAudio(folder.path("out.flac"));
    EXPECT_EQ(out.channels.size(), 2u);
    // One second of input and half a second of tail, both counted at the file's own 44100 Hz.
    EXPECT_EQ(out.frames(), 44100 + 22050);
    EXPECT_EQ(out.sampleRate, 44100.0);
}

TEST(Render, TheProbePassesStereoThroughBitForBit) {
    TempFolder folder;
    // One run writes both outputs and a copy of what was fed in, so all three can be compared
    // without knowing the phrase's content.
    ASSERT_EQ(runProbe(folder, {"-o", folder.path("out.wav"), "-o", folder.path("out.raw"), "--write-input",
                                folder.path("in.wav"), "--block", "1024"})
                  .code,
              0);
    const hosttool::Audio in = readAudio(folder.path("in.wav"));
    const hosttool::Audio out = readAudio(folder.path("out.wav"));
    ASSERT_EQ(in.frames(), kPhraseFrames);
    // Exact equality on whole channels: a small gain or a shift of one frame would fail it.
    EXPECT_EQ(out.channels, in.channels);
    // Were both channels alike, the check above could not notice them swapped or one copied over
    // the other.
    EXPECT_NE(in.channels[0], in.channels[1]) << "the phrase is stereo";
    // The raw copy is the same render as headerless little-endian floats.
    const std::vector<std::uint8_t> raw = hosttool::readFileBytes(folder.path("out.raw"), "raw");
    // Must stop the test on failure, because the copy below reads at a fixed offset into these
    // bytes.
    ASSERT_EQ(raw.size(), static_cast<std::size_t>(kPhraseFrames) * 2 * sizeof(float));
    float second;
    // Frames are interleaved, left then right. Frame 1000 starts at byte 8000 and its right sample
    // at 8004. memcpy avoids reading a float through a byte pointer.
    std::memcpy(&second, raw.data() + sizeof(float) * 2 * 1000 + sizeof(float), sizeof second);
    EXPECT_EQ(second, out.channels[1][1000]);
}

TEST(Render, AMonoFileFeedsBothInputsAndAMonoPlugInBothOutputs) {
    TempFolder folder;
    hosttool::Audio mono;
    mono.sampleRate = 48000;
    mono.channels.assign(1, std::vector<float>(5000));
    // A ramp that repeats every 97 frames, from -0.5 to about 0.495. It stays inside full scale,
    // and a shift that is not a multiple of 97 frames shows up as a mismatch.
    for (std::size_t i = 0; i < 5000; ++i) mono.channels[0][i] = static_cast<float>(i % 97) / 97.0f - 0.5f;
    writeAudio(folder.path("mono.wav"), mono);
    // Both modes must give the same file: with the empty one the mono input goes to two inputs,
    // with "mono" the single output goes to two channels.
    for (const char* mode : {"", "mono"}) {
        SCOPED_TRACE(*mode ? mode : "stereo");
        ASSERT_EQ(runProbe(folder, {"-i", folder.path("mono.wav"), "-o", folder.path("out.wav")}, nullptr, mode).code, 0);
        const hosttool::Audio out = readAudio(folder.path("out.wav"));
        ASSERT_EQ(out.channels.size(), 2u);
        EXPECT_EQ(out.channels[0], mono.channels[0]);
        EXPECT_EQ(out.channels[1], mono.channels[0]);
    }
}

// Stereo into a one-input plug-in is averaged, not summed (which would be
// 6 dB louder): a left of 0.25 and a right of 0.75 reach it as 0.5.
TEST(Render, AOneInputPlugInIsGivenTheStereoInputAveraged) {
    TempFolder folder;
    hosttool::Audio stereo;
    stereo.sampleRate = 48000;
    stereo.channels = {std::vector<float>(3000, 0.25f), std::vector<float>(3000, 0.75f)};
    stereo.channels[0][1000] = -1.0f;  // and 0.75: -0.125 averaged, -0.25 summed
    writeAudio(folder.path("stereo.wav"), stereo);
    ASSERT_EQ(runProbe(folder, {"-i", folder.path("stereo.wav"), "-o", folder.path("out.wav")}, nullptr, "mono").code, 0);
    const hosttool::Audio out = readAudio(folder.path("out.wav"));
    ASSERT_EQ(out.channels.size(), 2u);
    // Checked before the loop, which indexes up to frame 2999.
    ASSERT_EQ(out.frames(), 3000);
    for (int c = 0; c < 2; ++c) {
        // The samples and their averages are exact in binary, so plain equality is right here.
        // Frames 999 and 1000 are neighbours, which pins the odd sample to its exact place.
        EXPECT_EQ(out.channels[c][0], 0.5f) << "channel " << c;
        EXPECT_EQ(out.channels[c][999], 0.5f) << "channel " << c;
        EXPECT_EQ(out.channels[c][1000], -0.125f) << "channel " << c;
        EXPECT_EQ(out.channels[c][2999], 0.5f) << "channel " << c;
    }
}

// A starting tempo slow enough to make the built-in phrase longer than any
// frame count is refused before anything is written; one just above it would
// only take centuries. (The length once overflowed into an empty file and a
// "done".)
TEST(Render, ATempoThatMakesThePhraseEndlessIsRefused) {
    TempFolder folder;
    // Kept as text because the message is expected to repeat the tempo as typed. At 48 kHz the
    // phrase lasts 92160000 / tempo frames: 768000 at 120 bpm, about 9.2e17 at 1e-10.
    for (const char* tempo : {"1e-300", "1e-10"}) {
        SCOPED_TRACE(tempo);
        const HostRun run = runProbe(folder, {"-o", folder.path("out.wav"), "--tempo", tempo});
        EXPECT_EQ(run.code, 2);
        EXPECT_EQ(run.err, std::string("morrowvane-host: a tempo of ") + tempo +
                               " beats per minute makes the built-in phrase too long to render\n");
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(std::filesystem::exists(folder.path("out.wav")));
    }
}

// Any positive --watchdog is a limit, a huge one none in practice: it never
// stops a render that is well under way (an overflowing limit did at once).
TEST(Render, AnyWatchdogLimitLetsAWorkingRenderFinish) {
    TempFolder folder;
    // Counted in nanoseconds, 1e10 seconds is already 1e19, beyond a signed 64-bit integer; the
    // larger values go far past it.
    for (const char* seconds : {"0", "0.5", "60", "1e10", "1e30", "1e300"}) {
        SCOPED_TRACE(seconds);
        const HostRun run = runProbe(folder, {"-o", folder.path("out.wav"), "--watchdog", seconds});
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(readAudio(folder.path("out.wav")).frames(), 768000);
    }
}

TEST(Render, PcmOutputIsClippedNotWrapped) {
    TempFolder folder;
    hosttool::Audio loud;
    loud.sampleRate = 48000;
    loud.channels.assign(2, std::vector<float>(100, 1.5f));
    loud.channels[1].assign(100, -3.0f);
    writeAudio(folder.path("loud.wav"), loud);
    ASSERT_EQ(runProbe(folder, {"-i", folder.path("loud.wav"), "-o", folder.path("out.wav"), "--sample-format",
                                "pcm16"})
                  .code,
              0);
    const hosttool::Audio out = readAudio(folder.path("out.wav"));
    // Wrapped to 16 bits, 1.5 would come back as about -0.5. The bound is below 1.0 because the
    // highest 16-bit value falls just short of it.
    EXPECT_GT(out.channels[0][50], 0.99f);
    EXPECT_LT(out.channels[1][50], -0.99f);
}

TEST(Render, FileErrorsExitWithTheFileStatus) {
    TempFolder folder;
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* message;
    };
    // In each case the second argument is the path at issue, which is why the failure text below
    // prints args[1].
    const Case cases[] = {
        {{"-i", folder.path("missing.wav"), "-o", folder.path("out.wav")}, 4, "cannot read input"},
        {{"-o", folder.path("no/such/folder/out.wav")}, 4, "cannot write"},
        {{"-o", folder.path("out.xyz")}, 4, "cannot tell the audio format"},
        {{"-o", folder.path("out.flac"), "--sample-format", "float"}, 4, "cannot hold"},
    };
    for (const Case& c : cases) {
        const HostRun run = runProbe(folder, c.args);
        EXPECT_EQ(run.code, c.code) << c.args[1];
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

TEST(Render, AFileAtAnotherRateIsNotSilentlyResampled) {
    TempFolder folder;
    hosttool::Audio audio;
    audio.sampleRate = 44100;
    audio.channels.assign(2, std::vector<float>(100));
    writeAudio(folder.path("in.wav"), audio);
    const HostRun run = runProbe(folder, {"-i", folder.path("in.wav"), "--rate", "48000", "-o", folder.path("o.wav")});
    // Status 2, as for the refused tempo, and not the 4 of file errors: the file can be read, but
    // it conflicts with --rate.
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("would need resampling"), std::string::npos) << run.err;
}

TEST(Render, TheProgressBarIsDrawnOnlyForATerminal) {
    TempFolder folder;
    const std::vector<std::string> args = {MORROWVANE_PROBE_PLUGIN_PATH, "-o", folder.path("out.wav")};
    const HostRun plain = runHost(args, false);
    const HostRun terminal = runHost(args, true);
    ASSERT_EQ(plain.code, 0);
    ASSERT_EQ(terminal.code, 0);
    EXPECT_EQ(plain.err, "");
    EXPECT_NE(terminal.err.find("100%"), std::string::npos);
    // The carriage return puts the bar back at the start of its line, so each drawing covers the
    // last.
    EXPECT_NE(terminal.err.find("\r[####"), std::string::npos);
    std::vector<std::string> quiet = args;
    quiet.push_back("--quiet");
    // Run as a terminal on purpose: without one the error stream is empty even when --quiet is not
    // given.
    const HostRun silent = runHost(quiet, true);
    EXPECT_EQ(silent.err, "");
    EXPECT_EQ(silent.out, "");
}

// The phrase is the same on every build: a hash of its bits, the same
// constant on all three.
TEST(TestPhrase, IsTheSameBitsOnEveryBuild) {
    const hosttool::Audio phrase = hosttool::makeTestPhrase(48000.0, 120.0);
    // The start value, the multiplier and the order, all of left and then all of right, must match
    // the block test below, which expects the same constant.
    std::uint64_t hash = 1469598103934665603ull;
    for (const auto& channel : phrase.channels) {
        for (float v : channel) {
            std::uint32_t bits;
            // Hashes the bit pattern and not the value, so even 0.0 turning into -0.0 would be
            // caught.
            std::memcpy(&bits, &v, sizeof bits);
            hash = (hash ^ bits) * 1099511628211ull;
        }
    }
    EXPECT_EQ(hash, 5210826205123886055ull) << "hash " << hash;
}

// Made a block at a time, the phrase is the same bits in blocks of any size.
TEST(TestPhrase, IsTheSameBitsReadInBlocksOfAnySize) {
    // 512 divides the phrase exactly, into 1500 blocks; the other sizes end on a short read.
    for (int block : {7, 37, 512, 65536}) {
        SCOPED_TRACE(block);
        hosttool::TestPhrase phrase(48000.0, 120.0);
        ASSERT_EQ(phrase.frames(), kPhraseFrames);
        std::vector<float> left(static_cast<std::size_t>(kPhraseFrames)), right(left.size());
        // Each call asks for a full block, even the last. With 37, the final read starts at 767972
        // and must write and return just 28 frames, or it would run off the end of the buffers.
        for (std::int64_t at = 0; at < kPhraseFrames; at += block)
            ASSERT_EQ(phrase.read(left.data() + at, right.data() + at, block),
                      static_cast<int>(std::min<std::int64_t>(block, kPhraseFrames - at)));
        // The buffers are hashed after this call, so a read past the end must also leave them
        // untouched.
        EXPECT_EQ(phrase.read(left.data(), right.data(), block), 0) << "past the end";
        std::uint64_t hash = 1469598103934665603ull;
        for (const auto* channel : {&left, &right}) {
            for (float v : *channel) {
                std::uint32_t bits;
                std::memcpy(&bits, &v, sizeof bits);
                hash = (hash ^ bits) * 1099511628211ull;
            }
        }
        EXPECT_EQ(hash, 5210826205123886055ull) << "hash " << hash;
    }
}

TEST(TestPhrase, SoundsInItsTakesAndIsSilentInItsGaps) {
    const hosttool::Audio phrase = hosttool::makeTestPhrase(48000.0, 120.0);
    ASSERT_EQ(phrase.frames(), kPhraseFrames);
    // The loudest sample of one bar over both channels; bar 3 covers frames 288000 to 383999.
    const auto peak = [&](int bar) {
        float p = 0.0f;
        for (const auto& channel : phrase.channels)
            for (std::int64_t f = bar * 96000; f < (bar + 1) * 96000; ++f) p = std::max(p, std::fabs(channel[static_cast<std::size_t>(f)]));
        return p;
    };
    for (int bar = 0; bar < 8; ++bar) {
        if (bar == 3 || bar == 7) {
            // Exactly zero, so no decay from the bar before may spill into a gap.
            EXPECT_EQ(peak(bar), 0.0f) << "bar " << bar;
        } else {
            EXPECT_GT(peak(bar), 0.3f) << "bar " << bar;
            EXPECT_LT(peak(bar), 1.0f) << "bar " << bar;
        }
    }
}

}  // namespace
