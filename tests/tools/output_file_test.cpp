// Output files: every format written and read back, nothing broken left
// behind by a failed render, one overwrite rule, limits checked up front and
// the same bytes for the same audio.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>

#include "tools/core/audio_file.h"
#include "tools/core/host_error.h"
#include "tools/core/pending_file.h"
#include "tools/host_run.h"
#include "tools/vst/preset_file.h"

using namespace hosttest;

namespace {

// A short stereo input, different on each side.
hosttool::Audio toneInput(double rate = 48000, int frames = 4800) {
    hosttool::Audio audio;
    audio.sampleRate = rate;
    audio.channels.assign(2, std::vector<float>(static_cast<std::size_t>(frames)));
    for (int i = 0; i < frames; ++i) {
        // The sides differ in level and in period, about 126 frames against 571, so swapped or
        // duplicated channels can't pass. Peaks of 0.5 and 0.25 stay clear of full scale, so
        // integer formats don't clip them.
        audio.channels[0][static_cast<std::size_t>(i)] = 0.5f * static_cast<float>(std::sin(i * 0.05));
        audio.channels[1][static_cast<std::size_t>(i)] = 0.25f * static_cast<float>(std::sin(i * 0.011));
    }
    return audio;
}

// A sum of squares, not a mean: it grows with the length, so two results compare well only for
// signals of nearly equal length.
double energy(const std::vector<float>& v) {
    double e = 0;
    for (float x : v) e += static_cast<double>(x) * x;
    return e;
}

// With an empty type no --type is passed, and the format has to follow from the file's extension.
// The lossless flag picks how strictly the audio is compared.
struct FormatCase {
    const char* name;
    const char* file;
    const char* type;  // --type, or empty
    bool lossless;
};

std::ostream& operator<<(std::ostream& os, const FormatCase& c) { return os << c.name; }

class OutputFormats : public ::testing::TestWithParam<FormatCase> {};

// The probe is expected to hand its input through, so the file read back is compared with the tone
// that went in. This takes in the whole path: reading, rendering, encoding and decoding.
TEST_P(OutputFormats, AreWrittenAndReadBack) {
    const FormatCase& c = GetParam();
    TempFolder folder;
    const hosttool::Audio in = toneInput();
    writeAudio(folder.path("in.wav"), in);
    std::vector<std::string> args = {"-i", folder.path("in.wav"), "-o", folder.path(c.file)};
    if (*c.type) args.insert(args.end(), {"--type", c.type});
    const HostRun run = runProbe(folder, args);
    ASSERT_EQ(run.code, 0) << run.err;
    const hosttool::Audio out = readAudio(folder.path(c.file));
    ASSERT_EQ(out.channels.size(), 2u);
    // The tone's 48000 is a rate that Opus can code too, so a single input serves the whole table.
    EXPECT_EQ(out.sampleRate, 48000.0);
    if (c.lossless) {
        // Without a --tail the render is exactly as long as the input. The 1e-4 tolerance leaves
        // room for 16-bit rounding, whose step is 1/32768 or about 3e-5, but not for 8-bit
        // samples.
        EXPECT_EQ(out.frames(), in.frames());
        for (int ch = 0; ch < 2; ++ch)
            for (std::size_t i = 0; i < in.channels[0].size(); ++i)
                ASSERT_NEAR(out.channels[ch][i], in.channels[ch][i], 1e-4) << "channel " << ch << " frame " << i;
    } else {
        // A lossy codec keeps the length and, roughly, each side's loudness.
        EXPECT_NEAR(out.frames(), in.frames(), 1000);
        // The bounds are wide enough for a codec yet still tell the sides apart. The left has
        // about 0.125 * 4800 = 600 of energy and the right about 150, so swapped channels would
        // give ratios near 0.25 and 4.
        for (int ch = 0; ch < 2; ++ch) {
            const double ratio = energy(out.channels[ch]) / energy(in.channels[ch]);
            EXPECT_GT(ratio, 0.7) << "channel " << ch;
            EXPECT_LT(ratio, 1.3) << "channel " << ch;
        }
    }
}

// "out.AIF" checks that the extension's case doesn't matter. "out.audio" has an extension that
// names no format, so only its --type can decide. The names of the rows become test names and must
// differ, hence aiff and aif.
INSTANTIATE_TEST_SUITE_P(
    All, OutputFormats,
    ::testing::Values(FormatCase{"wav", "out.wav", "", true}, FormatCase{"flac", "out.flac", "", true},
                      FormatCase{"aiff", "out.aiff", "", true}, FormatCase{"aif", "out.AIF", "", true},
                      FormatCase{"caf", "out.caf", "", true}, FormatCase{"w64", "out.w64", "", true},
                      FormatCase{"rf64", "out.rf64", "", true}, FormatCase{"au", "out.au", "", true},
                      FormatCase{"ogg", "out.ogg", "", false}, FormatCase{"oga", "out.oga", "", false},
                      FormatCase{"opus", "out.opus", "", false},
                      FormatCase{"typeOverridesTheExtension", "out.audio", "flac", true}),
    [](const auto& info) { return std::string(info.param.name); });

// A failed write (here, the file size limit standing in for a full disk)
// leaves the file it would have replaced as it was, and no other file.
TEST(OutputFiles, AFailedRenderLeavesTheOldFileAndNothingElse) {
    for (const char* name : {"out.wav", "out.flac"}) {
        SCOPED_TRACE(name);
        TempFolder folder;
        { std::ofstream(folder.path(name)) << "the previous render"; }
        { std::ofstream(folder.path("probe.log")); }
        HostRun run;
        {
            const FileSizeLimit limit(200000, SIG_IGN);
            run = runProbe(folder, {"-o", folder.path(name)});
        }
        EXPECT_EQ(run.code, 4) << run.err;
        EXPECT_NE(run.err.find("cannot"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << "no success reported";
        EXPECT_EQ(contents(folder.path(name)), "the previous render");
        EXPECT_EQ(filesIn(folder.path("")), (std::vector<std::string>{name, "probe.log"}));
    }
}

// A plug-in that ends the process mid-render, 200 blocks in (800 kB
// written), or a write past the file-size limit: the run fails with a message
// and status 1, the file it would have replaced is as it was, and nothing
// else is in the folder.
struct EndedRender {
    const char* mode;
    const char* how;  // the message's start
};

std::ostream& operator<<(std::ostream& os, const EndedRender& c) { return os << c.mode; }

class RenderEndedByThePlugIn : public ::testing::TestWithParam<EndedRender> {};

TEST_P(RenderEndedByThePlugIn, IsAFailureAndLeavesNoFile) {
    const EndedRender& c = GetParam();
    TempFolder folder;
    { std::ofstream(folder.path("out.wav")) << "the previous render"; }
    const bool sizeLimit = std::string(c.mode) == "file-size-limit";
    HostRun run;
    {
        const NoCoreDumps noCoreDumps;
        std::optional<FileSizeLimit> limit;
        if (sizeLimit) limit.emplace(200000, SIG_DFL);
        run = runProbe(folder, {"-o", folder.path("out.wav"), "--tail", "60s"}, nullptr, sizeLimit ? "" : c.mode);
    }
    EXPECT_EQ(run.code, 1) << run.err;
    // (An emulator may say first that the guest died of a signal.)
    const std::string message = "morrowvane-host: " + std::string(c.how) + " before the run finished; no output written\n";
    EXPECT_EQ(run.err.substr(run.err.size() - std::min(run.err.size(), message.size())), message) << run.err;
    EXPECT_EQ(run.err.find("morrowvane-host:"), run.err.size() - message.size()) << "one message: " << run.err;
    EXPECT_EQ(run.out, "") << "no success reported";
    EXPECT_EQ(contents(folder.path("out.wav")), "the previous render");
    EXPECT_EQ(filesIn(folder.path("")), (std::vector<std::string>{"out.wav"}));
}

INSTANTIATE_TEST_SUITE_P(
    All, RenderEndedByThePlugIn,
    ::testing::Values(EndedRender{"segv-mid-render", "the plug-in's process was ended by SIGSEGV"},
                      EndedRender{"abort-mid-render", "the plug-in's process was ended by SIGABRT"},
                      EndedRender{"quit-mid-render", "the plug-in's process was ended by SIGQUIT"},
                      EndedRender{"usr1-mid-render", "the plug-in's process was ended by SIGUSR1"},
                      EndedRender{"alarm-mid-render", "the plug-in's process was ended by SIGALRM"},
                      EndedRender{"exit-mid-render", "the plug-in ended the process (exit status 0)"},
                      EndedRender{"_exit-mid-render", "the plug-in ended the process (exit status 0)"},
                      EndedRender{"file-size-limit", "the plug-in's process was ended by SIGXFSZ"}),
    [](const auto& info) {
        std::string name = info.param.mode;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// The stages build on one another: out.wav holds "old" until a render is allowed to replace it,
// and is set back to "old" before the default is tried.
TEST(OutputFiles, OneOverwriteRule) {
    TempFolder folder;
    const std::string out = folder.path("out.wav");
    // The extra options come last, after a line that is valid by itself, so they alone decide
    // whether the existing file may be replaced.
    const auto render = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = {"-o", out, "-i", folder.path("in.wav")};
        args.insert(args.end(), extra.begin(), extra.end());
        return runProbe(folder, args);
    };
    writeAudio(folder.path("in.wav"), toneInput());
    { std::ofstream(out) << "old"; }
    const HostRun refused = render({"--no-clobber"});
    EXPECT_EQ(refused.code, 4);
    EXPECT_NE(refused.err.find("exists; --no-clobber"), std::string::npos) << refused.err;
    EXPECT_EQ(contents(out), "old");
    // A preset, too, and before anything is rendered.
    { std::ofstream(folder.path("p.fxp")) << "old preset"; }
    ProbeLog log;
    const HostRun preset = runProbe(folder, {"-o", folder.path("new.wav"), "--save", folder.path("p.fxp"),
                                             "--no-clobber"}, &log);
    EXPECT_EQ(preset.code, 4);
    EXPECT_EQ(contents(folder.path("p.fxp")), "old preset");
    // An empty block log means the plug-in was never asked for audio. The clash over the preset
    // also stops new.wav, which by itself could have been written.
    EXPECT_TRUE(log.blocks.empty());
    EXPECT_FALSE(std::filesystem::exists(folder.path("new.wav")));
    // The later --force wins over --no-clobber. The frame count then shows that real audio took
    // the place of the text "old".
    EXPECT_EQ(render({"--no-clobber", "--force"}).code, 0);
    EXPECT_EQ(readAudio(out).frames(), 4800);
    { std::ofstream(out) << "old"; }
    EXPECT_EQ(render({}).code, 0) << "replacing is the default";
    EXPECT_EQ(readAudio(out).frames(), 4800);
    // A new file gets the mode any new file gets, not the temporary's private one.
    EXPECT_NE(std::filesystem::status(out).permissions() & std::filesystem::perms::owner_read,
              std::filesystem::perms::none);
}

TEST(OutputFiles, RendersOfTheSameAudioAreTheSameBytes) {
    TempFolder folder;
    const std::vector<std::string> names = {"a.wav", "a.aiff"};
    // Writes the same two paths each time, so the second call replaces the files of the first.
    // Their bytes are therefore copied into strings before it runs.
    const auto renderBoth = [&] {
        EXPECT_EQ(runProbe(folder, {"-o", folder.path(names[0]), "-o", folder.path(names[1])}).code, 0);
        return std::vector<std::string>{contents(folder.path(names[0])), contents(folder.path(names[1]))};
    };
    const std::vector<std::string> first = renderBoth();
    ::sleep(1);  // a time stamp would now differ
    const std::vector<std::string> second = renderBoth();
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Compared with == inside EXPECT_TRUE, because EXPECT_EQ would print both binary files on
        // a mismatch.
        EXPECT_TRUE(first[i] == second[i]) << names[i];
        // The PEAK chunk of a WAV or AIFF file carries a time stamp, which would make equal audio
        // differ from one second to the next.
        EXPECT_EQ(first[i].find("PEAK"), std::string::npos) << names[i];
    }
}

// What a render of a given length is written as, before it starts.
TEST(OutputFiles, FormatLimitsAreKnownBeforeTheRender) {
    const std::int64_t past4GiB = 600'000'000;  // stereo float: 4.8 GB
    // Three outcomes: written as it is, switched from WAV to RF64, or refused. A refused row never
    // gets as far as the rf64 check.
    struct Case {
        const char* path;
        std::int64_t frames;
        bool rf64;
        bool refused;
    };
    // The same length of 600 million frames is tried on formats with and without a 4 GiB limit,
    // and the short WAV and AIFF rows show that length alone causes the switch or the refusal.
    const Case cases[] = {
        {"x.wav", 48000, false, false},      {"x.wav", past4GiB, true, false},
        {"x.aiff", 48000, false, false},     {"x.aiff", past4GiB, false, true},
        {"x.au", past4GiB, false, true},     {"x.flac", past4GiB, false, false},
        {"x.w64", past4GiB, false, false},   {"x.caf", past4GiB, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.frames));
        try {
            const hosttool::OutputFormat f =
                hosttool::outputFormatFor(c.path, "", 48000, hosttool::SampleFormat::Automatic, c.frames);
            // Reached only when no error was thrown, so a row that should have been refused fails
            // here; the catch block covers the opposite mistake.
            EXPECT_FALSE(c.refused);
            EXPECT_EQ(f.rf64Switch, c.rf64);
        } catch (const hosttool::HostError& e) {
            EXPECT_TRUE(c.refused) << e.what();
            EXPECT_NE(std::string(e.what()).find("4 GiB"), std::string::npos) << e.what();
        }
    }
}

// The same limit seen from the command line: the long tail makes the render too big for AIFF. The
// file must not exist afterwards, not even empty.
TEST(OutputFiles, ARenderTooLongForItsFormatIsRefusedBeforeItStarts) {
    TempFolder folder;
    const HostRun run = runProbe(folder, {"-o", folder.path("long.aiff"), "--tail", "10000bars"});
    EXPECT_EQ(run.code, 4);
    EXPECT_NE(run.err.find("more than this format's 4 GiB"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(folder.path("long.aiff")));
}

TEST(OutputFiles, OpusRefusesARateItCannotCodeBeforeTheRender) {
    TempFolder folder;
    // No --rate is given, so the render runs at the input's 44100, which isn't among the rates
    // Opus codes. The opus row above succeeds because its input is at 48000.
    writeAudio(folder.path("in.wav"), toneInput(44100));
    ProbeLog log;
    const HostRun run = runProbe(folder, {"-i", folder.path("in.wav"), "-o", folder.path("out.opus")}, &log);
    EXPECT_EQ(run.code, 4);
    EXPECT_NE(run.err.find("Opus only supports sample rates"), std::string::npos) << run.err;
    EXPECT_TRUE(log.blocks.empty()) << "nothing rendered";
    EXPECT_FALSE(std::filesystem::exists(folder.path("out.opus")));
}

TEST(OutputFiles, TwoOutputsOnOneFileAreRefused) {
    TempFolder folder;
    // "./x.wav" spells the same path differently, so comparing the texts wouldn't be enough, and
    // at the first pass there is no file on disk to compare either. The clash is a usage error,
    // status 2, unlike the write failures with status 4.
    for (const auto& pair : {std::pair<std::string, std::string>{"-o", "--write-input"}, {"-o", "-o"}}) {
        const HostRun run = runProbe(folder, {pair.first, folder.path("x.wav"), pair.second, folder.path("./x.wav")});
        EXPECT_EQ(run.code, 2) << pair.second;
        EXPECT_NE(run.err.find("are the same file"), std::string::npos) << run.err;
    }
}

// A pipe or a device is written as it is, never replaced by a renamed file.
// Both are made in the test's own folder: the machine's /dev/null is never
// the target, since a broken check would replace it for every program.
TEST(OutputFiles, APipeOrADeviceIsWrittenInPlace) {
    {
        SCOPED_TRACE("a FIFO");
        TempFolder folder;
        writeAudio(folder.path("in.wav"), toneInput(48000, 1000));
        const std::string fifo = folder.path("pipe.au");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
        // The read end is open before the tool starts, so that its open does
        // not wait, and the render (8 kB) fits in the pipe: no second thread
        // (a fork beside one is more than an emulator handles).
        const int readEnd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(readEnd, 0) << std::strerror(errno);
        const HostRun run = runProbe(folder, {"-i", folder.path("in.wav"), "-o", fifo, "--type", "au"});
        std::string read;
        char buffer[65536];
        for (ssize_t n; (n = ::read(readEnd, buffer, sizeof buffer)) > 0;) read.append(buffer, static_cast<std::size_t>(n));
        ::close(readEnd);
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(read.substr(0, 4), ".snd") << "the render went through the pipe";
        EXPECT_EQ(read.size(), 24u + 1000u * 2 * 4) << "an AU header and 1000 stereo float frames";
        EXPECT_TRUE(std::filesystem::is_fifo(fifo));
        EXPECT_EQ(filesIn(folder.path("")), (std::vector<std::string>{"in.wav", "pipe.au", "probe.log"}));
    }
    {
        SCOPED_TRACE("a null device of the test's own");
        TempFolder folder;
        const std::string device = folder.path("null");
        if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) GTEST_SKIP() << "cannot make a device here";
        const int probe = ::open(device.c_str(), O_WRONLY);
        if (probe < 0) GTEST_SKIP() << "devices do not open in this folder";
        ::close(probe);
        const HostRun run = runProbe(folder, {"-o", device, "--type", "wav"});
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_TRUE(std::filesystem::is_character_file(device));
        EXPECT_EQ(filesIn(folder.path("")), (std::vector<std::string>{"null", "probe.log"}));
    }
}

// The finished output gets the mode any new file gets under the umask, not
// the temporary's private 0600.
TEST(OutputFiles, TheOutputHasTheModeANewFileGets) {
    struct Case {
        mode_t umask;
        mode_t mode;
    };
    for (const Case& c : {Case{022, 0644}, Case{027, 0640}, Case{002, 0664}}) {
        SCOPED_TRACE(c.umask);
        TempFolder folder;
        const mode_t old = ::umask(c.umask);
        const HostRun run = runProbe(folder, {"-o", folder.path("out.wav")});
        ::umask(old);
        ASSERT_EQ(run.code, 0) << run.err;
        struct stat st{};
        ASSERT_EQ(::stat(folder.path("out.wav").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
    }
}

// A final rename that fails (here, a folder appeared where the output goes)
// is a failure, and the temporary is gone.
TEST(OutputFiles, AFailedFinalRenameIsAFailure) {
    TempFolder folder;
    const std::string target = folder.path("out.wav");
    {
        hosttool::PendingFile file(target);
        ASSERT_EQ(::write(file.fd(), "data", 4), 4);
        std::filesystem::create_directory(target);
        { std::ofstream(target + "/kept") << "x"; }
        try {
            file.commit();
            ADD_FAILURE() << "the commit reported success";
        } catch (const hosttool::HostError& e) {
            EXPECT_EQ(e.code(), hosttool::ExitCode::File);
            EXPECT_EQ(std::string(e.what()).rfind("cannot write '" + target + "': ", 0), 0u) << e.what();
        }
    }
    EXPECT_EQ(filesIn(folder.path("")), (std::vector<std::string>{"out.wav"}));
    EXPECT_TRUE(std::filesystem::is_directory(target));
}

// The one file a render must never destroy is its own input: refused under
// every spelling before the plug-in is even loaded.
TEST(OutputFiles, AnOutputThatIsTheInputIsRefusedBeforeAnythingRuns) {
    struct Case {
        const char* what;
        const char* option;
        // How the output is made to name the input, in the test's folder.
        std::function<std::string(const TempFolder&)> output;
    };
    const Case cases[] = {
        {"the same path", "-o", [](const TempFolder& f) { return f.path("x.wav"); }},
        {"another spelling", "-o", [](const TempFolder& f) { return f.path("sub/../x.wav"); }},
        {"a hard link", "-o",
         [](const TempFolder& f) {
             std::filesystem::create_hard_link(f.path("x.wav"), f.path("linked.wav"));
             return f.path("linked.wav");
         }},
        {"a symbolic link", "-o",
         [](const TempFolder& f) {
             std::filesystem::create_symlink("x.wav", f.path("pointer.wav"));
             return f.path("pointer.wav");
         }},
        {"a copy of the input", "--write-input", [](const TempFolder& f) { return f.path("./x.wav"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        std::filesystem::create_directory(folder.path("sub"));
        writeAudio(folder.path("x.wav"), toneInput());
        const std::string before = contents(folder.path("x.wav"));
        const std::string output = c.output(folder);
        std::vector<std::string> args = {"-i", folder.path("x.wav"), c.option, output};
        if (std::string(c.option) != "-o") args.insert(args.end(), {"-o", folder.path("elsewhere.wav")});
        ProbeLog log;
        const HostRun run = runProbe(folder, args, &log);
        EXPECT_EQ(run.code, 2) << run.err;
        EXPECT_EQ(run.err, "morrowvane-host: " + std::string(c.option) + " '" + output + "' is the input '" +
                               folder.path("x.wav") + "': a render never writes over its own input\n");
        EXPECT_TRUE(log.lines.empty()) << "the plug-in was loaded";
        EXPECT_TRUE(contents(folder.path("x.wav")) == before) << "the input changed";
        EXPECT_FALSE(std::filesystem::exists(folder.path("elsewhere.wav")));
    }
}

}  // namespace
