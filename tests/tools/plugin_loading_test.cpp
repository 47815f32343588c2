// Libraries that are not VST 2.4 plug-ins, plug-ins that decline or answer
// nonsense: each gives its exit status and a clear message, and none crashes
// the host.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "tools/host_run.h"

using namespace hosttest;

namespace {

// One way for the probe plug-in to misbehave, with the status and a part of the message the host
// must end with. The arguments may contain the placeholder OUT, which the test replaces by a path.
struct BadPlugin {
    const char* name;
    const char* mode;  // PROBE_MODE
    std::vector<std::string> args;
    int code;
    const char* message;
};

std::ostream& operator<<(std::ostream& os, const BadPlugin& c) { return os << c.name; }

class MisbehavingPlugIn : public ::testing::TestWithParam<BadPlugin> {};

// A crash of the host would fail the status check, so the table also covers survival.
TEST_P(MisbehavingPlugIn, EndsWithItsStatusAndMessage) {
    const BadPlugin& c = GetParam();
    TempFolder folder;
    std::vector<std::string> args = c.args;
    // Rows are built before a temporary folder exists, so paths are filled in here. "OUT" becomes
    // out.wav in the folder and "OUT.fxp" becomes out.fxp; words that don't start with OUT, such
    // as "-o", stay as they are.
    for (std::string& a : args)
        if (a.rfind("OUT", 0) == 0) a = folder.path("out" + (a == "OUT" ? std::string(".wav") : a.substr(3)));
    const HostRun run = runProbe(folder, args, nullptr, c.mode);
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
}

// Most rows fail while the plug-in is being loaded or checked and end with 3; the oversized chunk
// appears only when the state is saved and ends with 1. The wrong magic differs from 'VstP' in its
// first byte alone, 0x58 for X instead of 0x56 for V. Rows about inputs and the audio callback ask
// for a render, because --info alone doesn't need them.
INSTANTIATE_TEST_SUITE_P(
    Table, MisbehavingPlugIn,
    ::testing::Values(
        BadPlugin{"Declines", "decline", {"--info"}, 3, "declined to load"},
        BadPlugin{"EntryThrows", "throwing-entry", {"--info"}, 3, "failed while loading"},
        BadPlugin{"WrongMagic", "bad-magic", {"--info"}, 3, "magic 0x58737450, not 'VstP'"},
        BadPlugin{"NoDispatcher", "no-dispatcher", {"--info"}, 3, "no dispatcher"},
        BadPlugin{"AbsurdParameterCount", "absurd-counts", {"--info"}, 3, "claims 1073741824 parameters"},
        BadPlugin{"NegativeInputCount", "negative-inputs", {"-o", "OUT"}, 3, "claims -2 inputs"},
        BadPlugin{"NoAudioCallback", "no-audio", {"-o", "OUT"}, 3, "no audio callback"},
        BadPlugin{"ChunkOfAGigabyte", "bad-chunk", {"--save", "OUT.fxp"}, 1, "state chunk claims 1073741824 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlugInLoading, FilesThatAreNoPlugInsAreRefused) {
    TempFolder folder;
    const std::string text = folder.path("notes.so");
    // The unnamed stream is destroyed at the end of the statement, so the text is on disk before
    // the host opens it.
    std::ofstream(text) << "not a library\n";
    struct Case {
        std::string path;
        const char* message;
    };
    // The cases get further step by step: no file, a folder, a file that isn't a library, and a
    // real library that loads but lacks the entry point.
    const Case cases[] = {{folder.path("missing.so"), "No such file"},
                          {folder.path(""), "is not a file"},
                          {text, "is not a loadable plug-in library"},
                          {MORROWVANE_NOT_A_PLUGIN_PATH, "is not a VST 2.4 plug-in: it has no VSTPluginMain"}};
    for (const Case& c : cases) {
        const HostRun run = runHost({c.path, "--info"});
        EXPECT_EQ(run.code, 3) << c.path;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

// The counterpart of the NoAudioCallback row: the same plug-in is refused for a render but may
// still be described.
TEST(PlugInLoading, ANoAudioPlugInStillReportsItsInfo) {
    TempFolder folder;
    const HostRun run = runProbe(folder, {"--info"}, nullptr, "no-audio");
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("Probe"), std::string::npos);
}

TEST(PlugInLoading, OverlongTextsAreTakenAsFarAsTheirTerminator) {
    TempFolder folder;
    const HostRun run = runProbe(folder, {"--info", "--json"}, nullptr, "long-texts");
    EXPECT_EQ(run.code, 0) << run.err;
    // The closing quote is part of the search, so a name cut short or followed by stray bytes
    // doesn't match.
    EXPECT_NE(run.out.find("\"name\": \"" + std::string(200, 'x') + "\""), std::string::npos);
}

// In this mode the plug-in adds to the output buffers instead of overwriting them. The output
// equals the input only if the host clears the buffers before each call; otherwise the previous
// block would be added in. --write-input saves what the plug-in was fed, for the comparison.
TEST(PlugInLoading, TheOldAccumulatingCallGetsClearedOutputs) {
    TempFolder folder;
    ASSERT_EQ(runProbe(folder, {"-o", folder.path("out.wav"), "--write-input", folder.path("in.wav")}, nullptr,
                       "accumulating")
                  .code,
              0);
    const hosttool::Audio in = readAudio(folder.path("in.wav"));
    const hosttool::Audio out = readAudio(folder.path("out.wav"));
    EXPECT_EQ(out.channels, in.channels);
}

TEST(PlugInLoading, OutputThatIsNotANumberIsWrittenAsSilenceAndTold) {
    TempFolder folder;
    const HostRun run = runProbe(folder, {"-o", folder.path("out.wav")}, nullptr, "", "nan");
    ASSERT_EQ(run.code, 0) << run.err;
    // One sample in a thousand on both channels of 768000 frames.
    EXPECT_NE(run.err.find("produced 1536 samples that are not numbers"), std::string::npos) << run.err;
    const hosttool::Audio out = readAudio(folder.path("out.wav"));
    for (const auto& channel : out.channels) {
        EXPECT_EQ(channel[0], 0.0f);
        // isfinite rejects infinities as well as NaN. ASSERT stops at the first bad sample instead
        // of reporting thousands.
        for (float v : channel) ASSERT_TRUE(std::isfinite(v));
    }
}

}  // namespace

namespace {

#if defined(__aarch64__)
// The ELF machine number of this build, in the same numbering as the table further down, so that
// the test can leave out its own architecture.
constexpr unsigned short kOwnMachine = 183;
#elif defined(__arm__)
constexpr unsigned short kOwnMachine = 40;
#else
// Used for whatever has no branch above, so it stands for x86_64. A build for a further
// architecture needs its own branch.
constexpr unsigned short kOwnMachine = 62;
#endif

// A library's first bytes as another machine's linker would write them.
void writeElfHeader(const std::string& path, unsigned char elfClass, unsigned short machine) {
    // 64 bytes is the size of a 64-bit ELF header and more than a 32-bit one needs; what isn't set
    // stays zero. The class byte is 2 for 64-bit and 1 for 32-bit.
    unsigned char header[64] = {0x7f, 'E', 'L', 'F', elfClass, 1 /* little-endian */, 1};
    header[16] = 3;  // a shared object
    // The machine number is stored low byte first, matching the little-endian mark above: 183
    // becomes 0xb7, 0x00.
    header[18] = static_cast<unsigned char>(machine & 0xff);
    header[19] = static_cast<unsigned char>(machine >> 8);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(header), sizeof header);
}

TEST(PlugInLoading, APlugInForAnotherMachineSaysWhichAndHowToRunIt) {
    TempFolder folder;
    struct Case {
        unsigned char elfClass;
        unsigned short machine;
        const char* arch;
        const char* qemu;
    };
    const Case cases[] = {{2, 183, "64-bit ARM (arm64)", "qemu-aarch64 -L /usr/aarch64-linux-gnu"},
                          {1, 40, "32-bit ARM (armhf)", "qemu-arm -L /usr/arm-linux-gnueabihf"},
                          {2, 62, "x86_64", "qemu-x86_64 -L /usr/x86_64-linux-gnu"}};
    int foreign = 0;
    for (const Case& c : cases) {
        // For the build's own machine this bare header would be a damaged library, not a foreign
        // one, and the message would be a different one.
        if (c.machine == kOwnMachine) continue;
        ++foreign;
        const std::string path = folder.path("plugin-" + std::to_string(c.machine) + ".so");
        writeElfHeader(path, c.elfClass, c.machine);
        const HostRun run = runHost({path, "--info"});
        EXPECT_EQ(run.code, 3) << c.arch;
        EXPECT_NE(run.err.find(std::string("it is built for ") + c.arch), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.qemu), std::string::npos) << run.err;
        // The file does exist, so an error claiming otherwise would send the user looking in the
        // wrong place.
        EXPECT_EQ(run.err.find("No such file"), std::string::npos) << run.err;
    }
    // Three rows less the build's own leave two. The count also keeps the test from passing with
    // its rows skipped.
    EXPECT_EQ(foreign, 2) << "each build is foreign to the other two";
}

}  // namespace
