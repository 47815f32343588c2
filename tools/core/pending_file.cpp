#include "tools/core/pending_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "tools/core/host_error.h"

namespace hosttool {

namespace {

// The handler may only read what is already in place: a fixed table of
// paths, each written whole before its slot is published.
constexpr int kSlots = 32;
constexpr std::size_t kPathBytes = 4096;
enum Slot : int { Free, Claimed, Published };
char slotPaths[kSlots][kPathBytes];
std::atomic<int> slotState[kSlots];
std::atomic<int> reportFd{-1};
std::atomic<pid_t> watchedChild{0};
std::atomic<bool> unnamedAllowed{true};

void report(char kind, const char* path) {
    const int fd = reportFd.load();
    if (fd < 0) return;
    std::string line = kind + std::string(path) + "\n";
    const char* at = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, at, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        at += n;
        left -= static_cast<std::size_t>(n);
    }
}

int claimSlot(const std::string& path) {
    if (path.size() >= kPathBytes) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = Free;
        if (!slotState[i].compare_exchange_strong(expected, Claimed)) continue;
        std::memcpy(slotPaths[i], path.c_str(), path.size() + 1);
        slotState[i].store(Published);
        report('+', slotPaths[i]);
        return i;
    }
    return -1;
}

void releaseSlot(int slot) {
    if (slot < 0) return;
    report('-', slotPaths[slot]);
    slotState[slot].store(Free);
}

extern "C" void removeAndRaise(int signal) {
    if (const pid_t child = watchedChild.load(); child > 0) ::kill(child, SIGKILL);
    removePendingFiles();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

std::string errnoText() { return std::strerror(errno); }

std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// ".NAME.XXXXXX.part" beside the target: hidden and marked partial, so that
// nothing takes it for the output.
std::string hiddenName(const std::filesystem::path& target, const std::string& suffix) {
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    return (folder / ("." + target.filename().string() + "." + suffix + ".part")).string();
}

std::string randomSuffix() {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::mt19937 pick{std::random_device{}()};
    std::string text(6, 'x');
    for (char& c : text) c = kLetters[pick() % (sizeof kLetters - 1)];
    return text;
}

}  // namespace

PendingFile::PendingFile(const std::string& target) : target_(target) {
    // A device or a pipe (/dev/null, a FIFO) is written as it is: renaming a
    // file over it would replace it.
    struct stat existing{};
    if (::stat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        if (S_ISDIR(existing.st_mode)) fail(ExitCode::File, "cannot write '" + target + "': it is a folder");
        fd_ = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) fail(ExitCode::File, "cannot write '" + target + "': " + errnoText());
        direct_ = true;
        return;
    }
    const std::filesystem::path path(target);
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
#ifdef O_TMPFILE
    // Linked in through /proc only when complete; the mode is a new file's.
    if (unnamedAllowed.load()) {
        fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd_ >= 0 && ::access(procPath(fd_).c_str(), F_OK) == 0) return;
        if (fd_ >= 0) ::close(fd_);
    }
#endif
    std::string pattern = hiddenName(path, "XXXXXX");
    fd_ = ::mkstemps(pattern.data(), 5);
    if (fd_ < 0) fail(ExitCode::File, "cannot write '" + target + "': " + errnoText());
    temporary_ = pattern;
    slot_ = claimSlot(temporary_);
    // mkstemps makes the file private; the output gets the mode a new file would.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
}

PendingFile::~PendingFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    releaseSlot(slot_);
}

std::string PendingFile::readablePath() const { return temporary_.empty() ? procPath(fd_) : temporary_; }

void PendingFile::commit() {
    if (direct()) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) fail(ExitCode::File, "cannot finish writing '" + target_ + "': " + errnoText());
        return;
    }
    if (::fsync(fd_) != 0) fail(ExitCode::File, "cannot finish writing '" + target_ + "': " + errnoText());
    if (temporary_.empty()) {
        // A link cannot replace the target: the file is named beside it
        // first, then renamed over it as a named temporary would be.
        for (int attempt = 0; temporary_.empty(); ++attempt) {
            const std::string name = hiddenName(target_, randomSuffix());
            if (::linkat(AT_FDCWD, procPath(fd_).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                temporary_ = name;
                slot_ = claimSlot(temporary_);
            } else if (errno != EEXIST || attempt == 100) {
                fail(ExitCode::File, "cannot write '" + target_ + "': " + errnoText());
            }
        }
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail(ExitCode::File, "cannot finish writing '" + target_ + "': " + errnoText());
    if (::rename(temporary_.c_str(), target_.c_str()) != 0)
        fail(ExitCode::File, "cannot write '" + target_ + "': " + errnoText());
    temporary_.clear();
    releaseSlot(slot_);
    slot_ = -1;
}

void removePendingFiles() {
    for (int i = 0; i < kSlots; ++i)
        if (slotState[i].load() == Published) ::unlink(slotPaths[i]);
}

void removePendingFilesOnSignals() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                       SIGXCPU, SIGXFSZ, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP}) {
        // An ignored signal stays ignored (a write past a file-size limit
        // then fails, and says so).
        struct sigaction old{};
        if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction action{};
        action.sa_handler = removeAndRaise;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_NODEFER;
        ::sigaction(signal, &action, nullptr);
    }
}

void allowUnnamedPendingFiles(bool allowed) { unnamedAllowed.store(allowed); }

void reportPendingFilesTo(int fd) { reportFd.store(fd); }

void adoptPendingFile(const std::string& path) { claimSlot(path); }

void dropPendingFile(const std::string& path) {
    for (int i = 0; i < kSlots; ++i)
        if (slotState[i].load() == Published && path == slotPaths[i]) {
            releaseSlot(i);
            return;
        }
}

void watchChildOnSignals(pid_t child) { watchedChild.store(child); }

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    // Compares device and inode after following links.
    if (std::filesystem::equivalent(a, b, error)) return true;
    const auto normal = [](const std::string& p) {
        std::error_code ignored;
        return std::filesystem::weakly_canonical(std::filesystem::absolute(p), ignored);
    };
    return normal(a) == normal(b);
}

}  // namespace hosttool
