#include "tools/pending_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tools/host_error.h"

namespace hosttool {

namespace {

// The handler may only read what is already in place: a fixed table of
// paths, each written whole before its slot is published.
constexpr int kSlots = 32;
constexpr std::size_t kPathBytes = 4096;
enum Slot : int { Free, Claimed, Published };
char slotPaths[kSlots][kPathBytes];
std::atomic<int> slotState[kSlots];

int claimSlot(const std::string& path) {
    if (path.size() >= kPathBytes) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = Free;
        if (!slotState[i].compare_exchange_strong(expected, Claimed)) continue;
        std::memcpy(slotPaths[i], path.c_str(), path.size() + 1);
        slotState[i].store(Published);
        return i;
    }
    return -1;
}

void releaseSlot(int slot) {
    if (slot >= 0) slotState[slot].store(Free);
}

extern "C" void removeAndRaise(int signal) {
    removePendingFiles();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

std::string errnoText() { return std::strerror(errno); }

}  // namespace

PendingFile::PendingFile(const std::string& target) : target_(target) {
    // A device or a pipe (/dev/null, a FIFO) is written as it is: renaming a
    // file over it would replace it.
    struct stat existing{};
    if (::stat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        if (S_ISDIR(existing.st_mode)) fail(ExitCode::File, "cannot write '" + target + "': it is a folder");
        fd_ = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) fail(ExitCode::File, "cannot write '" + target + "': " + errnoText());
        return;
    }
    const std::filesystem::path path(target);
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    // Hidden and marked partial, so that nothing takes it for the output.
    std::string pattern = (folder / ("." + path.filename().string() + ".XXXXXX.part")).string();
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

void PendingFile::commit() {
    if (direct()) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) fail(ExitCode::File, "cannot finish writing '" + target_ + "': " + errnoText());
        return;
    }
    if (::fsync(fd_) != 0) fail(ExitCode::File, "cannot finish writing '" + target_ + "': " + errnoText());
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
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(signal, removeAndRaise);
}

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    if (std::filesystem::equivalent(a, b, error)) return true;
    const auto normal = [](const std::string& p) {
        std::error_code ignored;
        return std::filesystem::weakly_canonical(std::filesystem::absolute(p), ignored);
    };
    return normal(a) == normal(b);
}

}  // namespace hosttool
