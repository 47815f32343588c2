// The host's LV2 side against its VST side: the same command line renders
// the same bytes through the VST library and the LV2 bundle, and --info
// describes the bundle from its Turtle.
#include <gtest/gtest.h>

#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

#include "tools/core/audio_file.h"
#include "tools/host_run.h"
#include "tools/vst/preset_file.h"

using namespace hosttest;

namespace {

struct RenderCase {
    const char* name;
    std::vector<std::string> args;  // after the plug-in and the files
};

// Two seconds of a stereo pattern, at 240 bpm one bar a second.
void writeInput(const std::string& path) {
    hosttool::Audio in;
    in.sampleRate = 48000;
    in.channels.assign(2, std::vector<float>(96000));
    for (std::size_t i = 0; i < 96000; ++i) {
        in.channels[0][i] = static_cast<float>(i % 113) / 113.0f - 0.5f;
        in.channels[1][i] = (i / 240) % 2 == 0 ? 0.25f : -0.25f;
    }
    writeAudio(path, in);
}

class Lv2Render : public ::testing::TestWithParam<RenderCase> {};

TEST_P(Lv2Render, TheBundleRendersTheBytesTheVstLibraryRenders) {
    TempFolder folder;
    writeInput(folder.path("in.wav"));
    const auto renderThrough = [&](const std::string& plugin, const std::string& out) {
        std::vector<std::string> args{plugin, "-q", "-i", folder.path("in.wav"), "-o", folder.path(out), "--tempo", "240"};
        args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
        const HostRun run = runHost(args);
        EXPECT_EQ(run.code, 0) << plugin << ": " << run.err;
    };
    renderThrough(MORROWVANE_PLUGIN_PATH, "vst.wav");
    renderThrough(MORROWVANE_LV2_BUNDLE, "lv2.wav");
    const auto vst = hosttool::readFileBytes(folder.path("vst.wav"), "vst");
    const auto lv2 = hosttool::readFileBytes(folder.path("lv2.wav"), "lv2");
    ASSERT_GT(vst.size(), 96000u * 2 * 4);
    EXPECT_TRUE(vst == lv2) << "the two formats' renders differ";
    // The case moves the effect off its bypassed defaults.
    EXPECT_FALSE(readAudio(folder.path("lv2.wav")).channels == readAudio(folder.path("in.wav")).channels)
        << "the render passed the input through";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Lv2Render,
    ::testing::Values(
        RenderCase{"Automation", {"--block", "300", "--set", "Dry/Wet=100", "--at", "0.5bars", "Time=1/4", "--at",
                                  "1bars", "Pitch=7", "--at", "1.5bars", "Time=Release"}},
        RenderCase{"Program", {"--program", "1", "--block", "256"}},
        RenderCase{"TempoAndTransport", {"--program", "2", "--tempo-at", "1bars", "180", "--stop-at", "5beats",
                                         "--play-at", "6beats", "--time-signature", "3/4"}},
        RenderCase{"Cycle", {"--program", "2", "--block", "1000", "--at", "2beats", "Time=1/4", "--cycle", "1beats", "3beats"}}),
    [](const ::testing::TestParamInfo<RenderCase>& info) { return std::string(info.param.name); });

TEST(Lv2Info, TextAndJsonDescribeTheBundlesPortsAndPresets) {
    const HostRun text = runHost({MORROWVANE_LV2_BUNDLE, "--info"});
    ASSERT_EQ(text.code, 0) << text.err;
    for (const char* line : {"name: Morrowvane\n", "uri: urn:fernwhistle:morrowvane\n", "format: LV2\n",
                             " pitch (control in) 'Pitch' -12 .. 12, default 0\n", "      6 = 2 bars\n",
                             "presets: 3\n  0 Live Ready\n  1 Slow Break\n  2 Chopped Octave\n"})
        EXPECT_NE(text.out.find(line), std::string::npos) << line << " in\n" << text.out;

    const HostRun json = runHost({MORROWVANE_LV2_BUNDLE, "--info", "--json"});
    ASSERT_EQ(json.code, 0) << json.err;
    const auto info = nlohmann::json::parse(json.out);
    EXPECT_EQ(info["uri"], "urn:fernwhistle:morrowvane");
    EXPECT_EQ(info["presets"], nlohmann::json::array({"Live Ready", "Slow Break", "Chopped Octave"}));
    const auto& ports = info["ports"];
    ASSERT_EQ(ports.size(), 18u);
    EXPECT_EQ(ports[0]["kind"], "audio in");
    EXPECT_EQ(ports[13]["kind"], "control out");
    EXPECT_EQ(ports[17]["kind"], "control out");
    EXPECT_EQ(ports[3]["kind"], "audio out");
    EXPECT_EQ(ports[4]["kind"], "atom in");
    const auto& time = ports[6];
    EXPECT_EQ(time["name"], "Time");
    EXPECT_EQ(time["maximum"], 12.0);
    EXPECT_EQ(time["integer"], true);
    ASSERT_EQ(time["scalePoints"].size(), 13u);
    EXPECT_EQ(time["scalePoints"][0]["label"], "Release");
    EXPECT_EQ(time["scalePoints"][12]["label"], "128 bars");
    EXPECT_EQ(ports[10]["minimum"], 10.0);
    EXPECT_EQ(ports[10]["maximum"], 180.0);
}

TEST(Lv2Info, ANameOrValueTheBundleDoesNotHaveIsAUsageError) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--set", "Nonesuch=1"}, {"--set", "Time=3 bars"}, {"--program", "3"}, {"--set", "Pitch=high"}}) {
        std::vector<std::string> all{MORROWVANE_LV2_BUNDLE, "--info"};
        all.insert(all.end(), args.begin(), args.end());
        const HostRun run = runHost(all);
        EXPECT_EQ(run.code, 2) << args[1] << ": " << run.err;
    }
}

// Under qemu-arm a 32-bit program's getdents passes on the offsets of the
// 64-bit host's folder, and ext4's (hashes of the names) do not fit in 32
// bits: readdir fails with EOVERFLOW before the first entry, so lilv's scan of
// a folder there finds nothing (a board, with a 32-bit kernel interface, is
// given offsets that fit). tmpfs numbers its entries from 2 up, so the folder
// LV2_PATH names is made on /dev/shm when that can be written, holding a link
// to the built bundle; elsewhere under the temporary folder.
std::string scanFolderParent() {
    struct statfs fs {};
    if (::statfs("/dev/shm", &fs) == 0 && fs.f_type == TMPFS_MAGIC && ::access("/dev/shm", W_OK) == 0)
        return "/dev/shm";
    return "";
}

TEST(Lv2Info, AUriSelectsTheLv2SideAndOneNoBundleDescribesIsALoadError) {
    const std::string parent = scanFolderParent();
    const TempFolder folder(parent);
    ASSERT_EQ(::symlink(MORROWVANE_LV2_BUNDLE, folder.path("morrowvane.lv2").c_str()), 0) << std::strerror(errno);
    const ScopedEnv path("LV2_PATH", folder.path(""));
    const HostRun missing = runHost({"urn:fernwhistle:nonesuch", "--info"});
    EXPECT_EQ(missing.code, 3) << missing.err;
    EXPECT_NE(missing.err.find("names no LV2 plug-in"), std::string::npos) << missing.err;
    if (parent.empty() && std::string(MORROWVANE_ARCH) == "armhf")
        GTEST_SKIP() << "no tmpfs at /dev/shm: the 32-bit emulator's readdir cannot list the LV2_PATH folder";
    const HostRun found = runHost({"urn:fernwhistle:morrowvane", "--info"});
    EXPECT_EQ(found.code, 0) << found.err;
    EXPECT_NE(found.out.find("format: LV2\n"), std::string::npos) << found.out;
}

}  // namespace
