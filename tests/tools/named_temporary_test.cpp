// The output through a named temporary, as on a file system without
// O_TMPFILE: this machine has it, so the tests switch the unnamed file off.
// Finished, the file is in place whole and no temporary is left; ended any
// other way, neither the temporary nor an output is left, and the file it
// would have replaced is as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <optional>
#include <string>
#include <vector>

#include "tools/core/audio.h"
#include "tools/core/host_error.h"
#include "tools/core/pending_file.h"
#include "tools/host_run.h"

using namespace hosttest;

namespace {

// For one scope, every pending file takes the named temporary.
class NamedTemporariesOnly {
public:
    NamedTemporariesOnly() { hosttool::allowUnnamedPendingFiles(false); }
    ~NamedTemporariesOnly() { hosttool::allowUnnamedPendingFiles(true); }
    NamedTemporariesOnly(const NamedTemporariesOnly&) = delete;
    NamedTemporariesOnly& operator=(const NamedTemporariesOnly&) = delete;
};

bool isTemporaryOf(const std::string& name, const std::string& target) {
    return std::regex_match(name, std::regex("\\." + target + "\\.[A-Za-z0-9]{6}\\.part"));
}

hosttool::Audio rampInput(int frames) {
    hosttool::Audio audio;
    audio.sampleRate = 48000;
    audio.channels.assign(2, std::vector<float>(static_cast<std::size_t>(frames)));
    for (int i = 0; i < frames; ++i) {
        audio.channels[0][static_cast<std::size_t>(i)] = 0.5f * static_cast<float>(std::sin(i * 0.03));
        audio.channels[1][static_cast<std::size_t>(i)] = static_cast<float>(i % 100) / 200.0f;
    }
    return audio;
}

// The file itself: named beside its target while pending, gone unless
// committed, and gone when a fatal signal's handler clears the pending files.
TEST(NamedTemporary, IsHiddenBesideItsTargetUntilCommitted) {
    const NamedTemporariesOnly named;
    TempFolder folder;
    const std::string target = folder.path("out.wav");
    {
        hosttool::PendingFile file(target);
        const std::vector<std::string> pending = filesIn(folder.path(""));
        ASSERT_EQ(pending.size(), 1u);
        EXPECT_TRUE(isTemporaryOf(pending[0], "out.wav")) << pending[0];
        EXPECT_EQ(file.readablePath(), folder.path(pending[0]));
        ASSERT_EQ(::write(file.fd(), "finished", 8), 8);
        file.commit();
        EXPECT_EQ(filesIn(folder.path("")), (std::vector<std::string>{"out.wav"}));
    }
    EXPECT_EQ(contents(target), "finished");

    { std::ofstream(target) << "the previous render"; }
    {
        hosttool::PendingFile file(target);
        ASSERT_EQ(::write(file.fd(), "abandoned", 9), 9);
        EXPECT_EQ(filesIn(folder.path("")).size(), 2u);
    }
    EXPECT_EQ(filesIn(folder.path("")), (std::vector<std::string>{"out.wav"}));
    EXPECT_EQ(contents(target), "the previous render");

    {
        hosttool::PendingFile file(folder.path("other.wav"));
        EXPECT_EQ(filesIn(folder.path("")).size(), 2u);
        hosttool::removePendingFiles();
        EXPECT_EQ(filesIn(folder.path("")), (std::vector<std::string>{"out.wav"}));
    }
    EXPECT_EQ(contents(target), "the previous render");
}

// A complete render through the named temporary: the same bytes as through
// the unnamed file, with the mode of a new file, and nothing else left.
TEST(NamedTemporary, ACompleteRenderIsPutInPlaceWhole) {
    TempFolder folder;
    writeAudio(folder.path("in.wav"), rampInput(4800));
    const mode_t oldMask = ::umask(027);
    const HostRun unnamed = runProbe(folder, {"-i", folder.path("in.wav"), "-o", folder.path("unnamed.wav")});
    HostRun run;
    {
        const NamedTemporariesOnly named;
        run = runProbe(folder, {"-i", folder.path("in.wav"), "-o", folder.path("out.wav"), "-o",
                                folder.path("out.flac")});
    }
    ::umask(oldMask);
    ASSERT_EQ(unnamed.code, 0) << unnamed.err;
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(filesIn(folder.path("")),
              (std::vector<std::string>{"in.wav", "out.flac", "out.wav", "probe.log", "unnamed.wav"}));
    EXPECT_TRUE(contents(folder.path("out.wav")) == contents(folder.path("unnamed.wav")))
        << "the render differs from the one through the unnamed file";
    const hosttool::Audio in = readAudio(folder.path("in.wav"));
    for (const char* name : {"out.wav", "out.flac"}) {
        SCOPED_TRACE(name);
        const hosttool::Audio out = readAudio(folder.path(name));
        ASSERT_EQ(out.frames(), 4800);
        ASSERT_EQ(out.channels.size(), 2u);
        for (std::size_t i = 0; i < 4800; i += 479) {
            EXPECT_NEAR(out.channels[0][i], in.channels[0][i], 1e-4) << "frame " << i;
            EXPECT_NEAR(out.channels[1][i], in.channels[1][i], 1e-4) << "frame " << i;
        }
        struct stat st{};
        ASSERT_EQ(::stat(folder.path(name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
}

struct EndedCase {
    const char* name;
    const char* mode;  // the probe's
    std::vector<std::string> extra;
    int code;  // the tool's exit status
    bool sizeLimit;
};

std::ostream& operator<<(std::ostream& os, const EndedCase& c) { return os << c.name; }

class NamedTemporaryOfAnEndedRender : public ::testing::TestWithParam<EndedCase> {};

// Ended mid-render (800 kB written), by the plug-in or a failed write, with
// and without a file to replace. SIGKILL runs no handler in the child: the
// parent, told of the temporary, removes it.
TEST_P(NamedTemporaryOfAnEndedRender, LeavesNoFileAndTheOldOneAsItWas) {
    const EndedCase& c = GetParam();
    for (const bool existing : {true, false}) {
        SCOPED_TRACE(existing ? "replacing a file" : "a new file");
        TempFolder folder;
        if (existing) std::ofstream(folder.path("out.wav")) << "the previous render";
        std::vector<std::string> args = {"-o", folder.path("out.wav"), "--tail", "60s"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        HostRun run;
        {
            const NoCoreDumps noCoreDumps;
            std::optional<FileSizeLimit> limit;
            if (c.sizeLimit) limit.emplace(200000, c.code == 4 ? SIG_IGN : SIG_DFL);
            const NamedTemporariesOnly named;
            run = runProbe(folder, args, nullptr, c.mode);
        }
        EXPECT_EQ(run.code, c.code) << run.err;
        EXPECT_EQ(run.out, "") << "no success reported";
        EXPECT_NE(run.err.find(c.code == 4 ? "cannot" : "no output written"), std::string::npos) << run.err;
        if (existing) {
            EXPECT_EQ(contents(folder.path("out.wav")), "the previous render");
        }
        std::vector<std::string> left = filesIn(folder.path(""));
        std::erase(left, "probe.log");
        EXPECT_EQ(left, existing ? std::vector<std::string>{"out.wav"} : std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(
    All, NamedTemporaryOfAnEndedRender,
    ::testing::Values(EndedCase{"crash", "segv-mid-render", {}, 1, false},
                      EndedCase{"abort", "abort-mid-render", {}, 1, false},
                      EndedCase{"exit", "exit-mid-render", {}, 1, false},
                      EndedCase{"underscoreExit", "_exit-mid-render", {}, 1, false},
                      EndedCase{"sigkill", "kill-mid-render", {}, 1, false},
                      EndedCase{"sigusr1", "usr1-mid-render", {}, 1, false},
                      EndedCase{"fileSizeSignal", "", {}, 1, true},
                      EndedCase{"fileSizeWriteFails", "", {}, 4, true},
                      EndedCase{"hung", "hang-in-process", {"--watchdog", "1"}, 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
