// What the built library's log writer may write to, in a plug-in folder that
// others can write to: only a regular file, never through a planted link, never
// waiting on a FIFO or device; the file it creates has a fixed mode and stays
// out of child processes; and log sessions appending at once, from threads and
// processes, leave every line whole. Each case runs in processes of its own,
// as the folder is discovered once per process.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/controls.h"
#include "support/debug_log_file.h"
#include "support/effect_driver.h"
#include "support/loaded_plugin.h"
#include "support/own_process.h"
#include "support/temp_folder.h"

using namespace morrowvane;

using namespace testing_host;

namespace {

constexpr int kLastGrabLabel = 11;
// A child still running after this long is hanging; only a hang guard.
constexpr unsigned kHangGuardSeconds = 120;

bool load(const LoadedPlugin& plugin, ChildReport& report) {
    report.check(plugin.loaded(), "cannot load the plug-in: " + plugin.error());
    return plugin.loaded();
}

// A few hundred events, most of them still in the ring when the effect
// closes; returns how long effClose took, in milliseconds.
double shortSession(EffectDriver& effect) {
    effect.resumeAt(44100.0f);
    for (int block = 0; block < 300; ++block) {
        effect.setChoice(morrowvane::kGrabDivision, kLastGrabLabel, block % 2);
        effect.runSilence(1);
    }
    const auto begin = std::chrono::steady_clock::now();
    effect.close();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
}

// ---------------------------------------------------------------------------
// Something other than a regular file under the log's name: the session
// writes nothing, leaves it as it was, and effClose returns.

struct Planted {
    std::string expectedTarget;  // for a link: where it still points
    std::string watchedFile;     // a file that must keep its content ("" if none)
    std::string watchedContent;
    std::string mustNotExist;    // a path the writer must not create ("" if none)
    bool holdReader = false;     // the child keeps the FIFO open for reading
};

struct RefusalCase {
    const char* what;
    std::function<bool(const TempFolder&, Planted&)> plant;  // false: cannot be made here
    std::filesystem::file_type type;  // what the name is, before and after
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.what; }

std::string logIn(const TempFolder& folder) { return logPathIn(folder.path()); }

bool plantLink(const std::string& target, const std::string& at, Planted& p) {
    p.expectedTarget = target;
    return symlink(target.c_str(), at.c_str()) == 0;
}

const RefusalCase kRefusals[] = {
    {"a FIFO no one reads",
     [](const TempFolder& f, Planted&) { return mkfifo(logIn(f).c_str(), 0666) == 0; },
     std::filesystem::file_type::fifo},
    {"a FIFO a reader holds open",
     [](const TempFolder& f, Planted& p) {
         p.holdReader = true;
         return mkfifo(logIn(f).c_str(), 0666) == 0;
     },
     std::filesystem::file_type::fifo},
    {"a link to a file elsewhere",
     [](const TempFolder& f, Planted& p) {
         p.watchedContent = "someone else's file\n";
         p.watchedFile = f.makeFile("elsewhere/victim", p.watchedContent);
         return plantLink(p.watchedFile, logIn(f), p);
     },
     std::filesystem::file_type::symlink},
    {"a link to a file not yet there",
     [](const TempFolder& f, Planted& p) {
         p.mustNotExist = f.makeFolder("elsewhere") + "/created-by-the-link";
         return plantLink(p.mustNotExist, logIn(f), p);
     },
     std::filesystem::file_type::symlink},
    {"a link to a device node",
     [](const TempFolder& f, Planted& p) {
         const std::string device = f.makeFolder("elsewhere") + "/null";
         return mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 && plantLink(device, logIn(f), p);
     },
     std::filesystem::file_type::symlink},
    {"a device node",
     [](const TempFolder& f, Planted&) {
         return mknod(logIn(f).c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;  // what /dev/null is
     },
     std::filesystem::file_type::character},
    {"a folder",
     [](const TempFolder& f, Planted&) { return mkdir(logIn(f).c_str(), 0777) == 0; },
     std::filesystem::file_type::directory},
    {"a socket",
     [](const TempFolder& f, Planted&) {
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         const std::string path = logIn(f);
         if (path.size() >= sizeof address.sun_path) return false;
         std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
         const int s = socket(AF_UNIX, SOCK_STREAM, 0);
         const bool bound = s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
         if (s >= 0) close(s);
         return bound;
     },
     std::filesystem::file_type::socket},
};

// Every entry named as the log below `root`, links left unresolved.
std::vector<std::string> logNamesBelow(const std::string& root) {
    std::vector<std::string> found;
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->path().filename() == kLogName) found.push_back(it->path().lexically_relative(root).string());
    }
    return found;
}

// The names in one folder that something opened for writing and closed
// again, as inotify reports them; "?" when the kernel cannot watch it.
class WrittenNames {
public:
    explicit WrittenNames(const std::string& folder)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0 && inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE) < 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~WrittenNames() {
        if (fd_ >= 0) close(fd_);
    }
    WrittenNames(const WrittenNames&) = delete;
    WrittenNames& operator=(const WrittenNames&) = delete;

    bool watching() const { return fd_ >= 0; }
    std::vector<std::string> seen() {
        std::vector<std::string> names;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = read(fd_, buffer, sizeof buffer);
            if (got <= 0) break;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len != 0) names.emplace_back(event->name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return names;
    }

private:
    int fd_;
};

class RefusedLog : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedLog, WritesNothingThereAndEffCloseReturns) {
    const RefusalCase& c = GetParam();
    TempFolder folder;
    Planted planted;
    if (!c.plant(folder, planted)) GTEST_SKIP() << "cannot make " << c.what << " here: " << std::strerror(errno);
    const std::string log = logIn(folder);
    WrittenNames written(folder.path());

    const ChildOutcome outcome = runInOwnProcess(folder.path().c_str(), [&](ChildReport& report) {
        alarm(kHangGuardSeconds);
        int reader = -1;
        if (planted.holdReader) {
            reader = open(log.c_str(), O_RDONLY | O_NONBLOCK);
            report.check(reader >= 0, "cannot open the FIFO for reading");
        }
        LoadedPlugin plugin;
        if (!load(plugin, report)) return;
        EffectDriver effect(plugin);
        report.put("effClose ms", std::to_string(shortSession(effect)));
        report.check(effect.everyOutputFinite, "an output sample is not finite");
        if (reader >= 0) {
            char byte;
            const ssize_t got = read(reader, &byte, 1);
            report.check(got <= 0, "the writer wrote into the FIFO");
            close(reader);
        }
    });
    EXPECT_EQ(outcome.ending, "") << "the child did not run to its end (a hang ends it by SIGALRM, 14)";
    EXPECT_EQ(outcome.report.problems, "");
    // A figure for the reader, not a verdict: hang guards aside, tests do not time.
    std::printf("effClose took %s ms\n", outcome.report.get("effClose ms").c_str());

    const std::filesystem::file_status status = std::filesystem::symlink_status(log);
    EXPECT_EQ(status.type(), c.type) << "what was planted is no longer there as it was";
    if (!planted.expectedTarget.empty()) {
        EXPECT_EQ(std::filesystem::read_symlink(log).string(), planted.expectedTarget);
    }
    if (!planted.watchedFile.empty()) {
        EXPECT_EQ(readText(planted.watchedFile), planted.watchedContent);
    }
    if (!planted.mustNotExist.empty()) {
        EXPECT_FALSE(std::filesystem::exists(planted.mustNotExist));
    }
    if (c.type == std::filesystem::file_type::directory) {
        EXPECT_TRUE(std::filesystem::is_empty(log));
    }
    EXPECT_EQ(logNamesBelow(folder.path()), std::vector<std::string>{kLogName}) << "a log appeared elsewhere";
    // Refused before it is opened: opening a device or a FIFO has effects of its own.
    if (written.watching()) {
        const std::vector<std::string> names = written.seen();
        EXPECT_EQ(std::count(names.begin(), names.end(), kLogName), 0) << "the log's name was opened for writing";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedLog, ::testing::ValuesIn(kRefusals));

// ---------------------------------------------------------------------------
// The file the writer creates: readable by all and writable by its owner
// whatever the host's umask allows beyond that, and not inherited by programs
// the host starts.

struct ModeCase {
    mode_t umask;
    mode_t mode;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << "umask 0" << std::oct << c.umask; }

class CreatedLog : public ::testing::TestWithParam<ModeCase> {};

// The descriptor of the open log file in this process; -1 when there is none.
int openLogDescriptor(const std::string& log) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ignored)) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error).string() == log)
            return std::stoi(entry.path().filename().string());
    }
    return -1;
}

TEST_P(CreatedLog, HasAFixedModeAndStaysOutOfChildProcesses) {
    const ModeCase& c = GetParam();
    TempFolder folder;
    const std::string log = logIn(folder);
    const ChildOutcome outcome = runInOwnProcess(folder.path().c_str(), [&](ChildReport& report) {
        alarm(kHangGuardSeconds);
        umask(c.umask);
        LoadedPlugin plugin;
        if (!load(plugin, report)) return;
        EffectDriver effect(plugin);
        effect.resumeAt(44100.0f);
        effect.runSilence(1);
        LineCounter lines(log);
        if (!eventually([&] { return lines.count() >= 3; })) {
            report.check(false, "the writer did not write the banner and header");
            return;
        }
        const int fd = openLogDescriptor(log);
        report.check(fd >= 0, "no descriptor of the log file in the process");
        if (fd >= 0) report.check((fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0, "the log's descriptor lacks close-on-exec");
        effect.close();
    });
    EXPECT_EQ(outcome.ending, "");
    EXPECT_EQ(outcome.report.problems, "");
    struct stat st {};
    ASSERT_EQ(lstat(log.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, c.mode) << std::oct << (st.st_mode & 07777);
}

INSTANTIATE_TEST_SUITE_P(Umasks, CreatedLog,
                         ::testing::Values(ModeCase{0, 0644}, ModeCase{022, 0644}, ModeCase{077, 0600}));

// ---------------------------------------------------------------------------
// Sixteen log sessions appending densely at once, two instances in each of
// eight processes: every line in the file is whole. Lines cut at buffer
// boundaries land inside other sessions' lines when their writes overlap, so
// many writers and many passes give the overlap every chance. Each instance
// is told apart by its host's tempo, and nothing it logged is lost: what the
// file holds of it and what its session counts as dropped add up to what it
// pushed.

constexpr int kProcesses = 8;
constexpr int kInstancesPerProcess = 2;
constexpr int kPasses = 6;             // writer poll periods
constexpr int kBlocksPerPass = 400;    // a one-frame block logs one "knobs" event

double tempoOf(int process, int instance) { return 60.0 + process * kInstancesPerProcess + instance; }

void denseSession(EffectDriver& effect) {
    for (int pass = 0; pass < kPasses; ++pass) {
        for (int block = 0; block < kBlocksPerPass; ++block) {
            effect.setChoice(morrowvane::kGrabDivision, kLastGrabLabel, block % 2);
            effect.runSilence(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

TEST(LogSessionsAtOnce, SixteenDenseWritersLeaveEveryLineWhole) {
    TempFolder folder;
    const std::vector<ChildOutcome> outcomes =
        runInOwnProcesses(kProcesses, folder.path().c_str(), [](ChildReport& report, int process) {
            alarm(kHangGuardSeconds);
            LoadedPlugin plugin;
            if (!load(plugin, report)) return;
            // Created and closed on this thread; only the blocks run on others.
            std::vector<std::unique_ptr<EffectDriver>> effects;
            for (int i = 0; i < kInstancesPerProcess; ++i) {
                effects.push_back(std::make_unique<EffectDriver>(plugin));
                EffectDriver& e = *effects.back();
                e.hasTime = true;
                e.time.flags = kVstTempoValid;
                e.time.tempo = tempoOf(process, i);
                e.resumeAt(44100.0f);
            }
            std::vector<std::thread> threads;
            for (auto& e : effects) threads.emplace_back([&e] { denseSession(*e); });
            for (std::thread& t : threads) t.join();
            for (auto& e : effects) e->close();
        });
    for (const ChildOutcome& outcome : outcomes) {
        EXPECT_EQ(outcome.ending, "");
        EXPECT_EQ(outcome.report.problems, "");
    }

    // The first block after a preparation logs "reset", "knobs" and "status".
    constexpr std::int64_t kPushedPerInstance = 2 + kPasses * kBlocksPerPass;
    const std::string droppedText = "session_end,dropped=";
    std::map<std::string, std::int64_t> linesByTempo;
    for (int p = 0; p < kProcesses; ++p)
        for (int i = 0; i < kInstancesPerProcess; ++i) {
            char text[32];
            std::snprintf(text, sizeof text, "%.2f", tempoOf(p, i));
            linesByTempo[text] = 0;
        }
    std::int64_t banners = 0, closings = 0, dropped = 0;
    std::vector<std::string> broken;
    std::size_t lineNumber = 0;
    for (const std::string& line : splitLines(readText(logIn(folder)))) {
        ++lineNumber;
        LogRow row;
        if (line.empty() || line == kLogHeader) continue;
        if (line.rfind(kBannerPrefix, 0) == 0 && line == std::string(kBannerPrefix) + "44100") {
            ++banners;
        } else if (line.rfind(droppedText, 0) == 0 && line.size() > droppedText.size() &&
                   line.find(",over_limit=0") != std::string::npos) {
            ++closings;
            dropped += std::stoll(line.substr(droppedText.size()));
        } else if (parseRow(line, row) && linesByTempo.count(row["bpm"]) != 0 &&
                   row["frame"].find_first_not_of("0123456789") == std::string::npos) {
            ++linesByTempo[row["bpm"]];
        } else {
            broken.push_back("line " + std::to_string(lineNumber) + ": " + line);
        }
    }
    EXPECT_EQ(broken.size(), 0u) << "lines cut into others, e.g. " << (broken.empty() ? "" : broken.front());
    constexpr int kSessions = kProcesses * kInstancesPerProcess;
    EXPECT_EQ(banners, kSessions);
    EXPECT_EQ(closings, kSessions);
    EXPECT_EQ(linesByTempo.size(), static_cast<std::size_t>(kSessions));
    std::int64_t written = 0;
    for (const auto& [tempo, count] : linesByTempo) written += count;
    EXPECT_EQ(written + dropped, kSessions * kPushedPerInstance) << "lines lost";
}

}  // namespace
