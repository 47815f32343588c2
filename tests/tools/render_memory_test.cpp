// The render streams: the executable's peak resident memory for a ten-minute
// input is within a few MB of that for a two-and-a-half-minute one, which
// already fills the engine's 128-second history. Sizes, not times.
// MORROWVANE_LONG_RENDER_SECONDS=3600 measures an hour instead (see
// BENCHMARKS.md).
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tools/core/audio_file.h"
#include "tools/host_run.h"

extern char** environ;

namespace {

// Peak resident memory of one run of the host, in KB.
long peakKilobytes(const std::vector<std::string>& args) {
    std::vector<std::string> all = {MORROWVANE_HOST_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}

// Silence, written block by block: a long FLAC input that is small on disk.
void writeSilence(const std::string& path, int seconds) {
    const hosttool::OutputFormat format =
        hosttool::outputFormatFor(path, "", 48000, hosttool::SampleFormat::Automatic, std::int64_t{seconds} * 48000);
    hosttool::AudioWriter writer(path, format, 2, 48000);
    std::vector<float> zeros(48000);
    const float* channels[2] = {zeros.data(), zeros.data()};
    for (int s = 0; s < seconds; ++s) writer.write(channels, 48000);
    writer.commit();
}

TEST(RenderMemory, DoesNotGrowWithTheInput) {
    hosttest::TempFolder folder;
    writeSilence(folder.path("short.flac"), 150);
    const char* longer = std::getenv("MORROWVANE_LONG_RENDER_SECONDS");
    writeSilence(folder.path("ten.flac"), longer != nullptr ? std::atoi(longer) : 600);
    const auto peak = [&](const std::string& input) {
        return peakKilobytes({MORROWVANE_PLUGIN_PATH, "-i", folder.path(input), "-o", folder.path("out.flac"),
                              "--write-input", folder.path("in.flac"), "--tail", "10s", "--quiet"});
    };
    const long brief = peak("short.flac");
    const long ten = peak("ten.flac");
    ASSERT_GT(brief, 0);
    ASSERT_GT(ten, 0);
    RecordProperty("peak_kb_short", std::to_string(brief));
    RecordProperty("peak_kb_long", std::to_string(ten));
    std::printf("peak resident memory: %ld KB for 150 s, %ld KB for the long input\n", brief, ten);
    // Held whole, ten minutes of stereo float in and out would be 460 MB.
    EXPECT_LT(ten - brief, 4096) << "150 s: " << brief << " KB, long: " << ten << " KB";
}

// The built-in phrase is made as it is read: at 2 bpm and 8 kHz it is 7.7
// million frames (61 MB as stereo float held whole), yet the run peaks
// within a few MB of the default phrase's.
TEST(RenderMemory, TheBuiltInPhraseDoesNotGrowWithItsLength) {
    hosttest::TempFolder folder;
    const auto peak = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = {MORROWVANE_PROBE_PLUGIN_PATH, "-o", folder.path("out.flac"), "--quiet"};
        args.insert(args.end(), extra.begin(), extra.end());
        return peakKilobytes(args);
    };
    const long usual = peak({});
    const long slow = peak({"--tempo", "2", "--rate", "8000"});
    ASSERT_GT(usual, 0);
    ASSERT_GT(slow, 0);
    std::printf("peak resident memory: %ld KB for the phrase at 120 bpm, %ld KB at 2 bpm\n", usual, slow);
    EXPECT_LT(slow - usual, 4096) << "120 bpm: " << usual << " KB, 2 bpm: " << slow << " KB";
}

}  // namespace
