#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "diagnostics/debug_log.h"
#include "framework/sample_rate.h"

namespace {

constexpr std::uint32_t kLineLimit = 8192;  // event lines per log session
constexpr auto kPollPeriod = std::chrono::milliseconds(100);
// A full ring's worth of lines, so that a pass usually reaches the file in one write.
constexpr std::size_t kBatchBytes = 64 * 1024;

constexpr const char* kHeader =
    "event,frame,take_start,last_signal,time_index,grab_index,requested_frames,"
    "retained_frames,loop_frames,armed,playing,cycling,bpm,cycle_beats,raw_time,raw_grab,"
    "input_peak\n";

// The plug-in folder may be writable by others. The log is appended to only
// if it is, or is created as, a regular file: a planted link is not followed,
// a FIFO or device is never waited on (a FIFO without a reader fails at once
// instead of blocking effClose), and a host's child processes do not inherit
// the descriptor. Returns -1 when refused.
int openLogFile(const char* path) {
    struct stat seen;
    // Refused before opening: opening some devices has effects of its own.
    if (lstat(path, &seen) == 0 && !S_ISREG(seen.st_mode)) return -1;
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    // What was opened is what counts: the name may have changed since lstat.
    struct stat opened;
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        close(fd);
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

// The log file and the lines formatted for it but not yet written. Each write
// holds whole lines only: with O_APPEND a write lands in one piece, so log
// sessions appending to the file at once (instances in one host or in
// several) interleave by lines and never cut into one another's.
class LogFile {
public:
    // From malloc, as a stdio buffer would be: the batch is the writer's own
    // business, not the C++ heap the effect allocates its state from.
    LogFile(int fd, ssize_t (*writeCall)(int, const void*, std::size_t))
        : fd_(fd), write_(writeCall), batch_(static_cast<char*>(std::malloc(kBatchBytes))) {}
    ~LogFile() {
        flush();
        close(fd_);
        std::free(batch_);
    }
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    bool usable() const { return batch_ != nullptr; }

    // Adds text made of whole lines. What does not fit after the lines
    // already held goes into the next write; a text longer than a whole batch,
    // which no record formats to, is left out.
    __attribute__((format(printf, 2, 3))) void lines(const char* format, ...) {
        std::va_list args;
        va_start(args, format);
        const bool added = append(format, args);
        va_end(args);
        if (added) return;
        flush();
        va_start(args, format);
        append(format, args);
        va_end(args);
    }

    // Write errors are ignored. A short write (a full disk) leaves the rest for
    // one more attempt.
    void flush() {
        std::size_t done = 0;
        while (done < used_) {
            const ssize_t n = write_(fd_, batch_ + done, used_ - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        used_ = 0;
    }

private:
    bool append(const char* format, std::va_list args) {
        const std::size_t room = kBatchBytes - used_;
        const int n = std::vsnprintf(batch_ + used_, room, format, args);
        if (n < 0 || static_cast<std::size_t>(n) >= room) return false;
        used_ += static_cast<std::size_t>(n);
        return true;
    }

    int fd_;
    ssize_t (*write_)(int, const void*, std::size_t);
    char* batch_;
    std::size_t used_ = 0;
};

void writeLine(LogFile& file, const DebugEvent& e) {
    file.lines("%s,%lld,%lld,%lld,%d,%d,%d,%d,%d,%d,%d,%d,%.2f,%.3f,%.6f,%.6f,%.6f\n",
               e.event != nullptr ? e.event : "", static_cast<long long>(e.frame),
               static_cast<long long>(e.take_start), static_cast<long long>(e.last_signal),
               e.time_index, e.grab_index, e.requested_frames, e.retained_frames, e.loop_frames,
               e.armed, e.playing, e.cycling, e.bpm, e.cycle_beats, e.raw_time, e.raw_grab,
               e.input_peak);
}

// Hosts set process-wide locales; a comma as decimal separator would break the
// CSV columns. The writer thread formats in "C" whatever the host chose,
// without touching the locale of any other thread.
class CLocaleOnThisThread {
public:
    CLocaleOnThisThread() : locale_(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0))) {
        if (locale_ != static_cast<locale_t>(0)) previous_ = uselocale(locale_);
    }
    ~CLocaleOnThisThread() {
        if (locale_ == static_cast<locale_t>(0)) return;
        uselocale(previous_);
        freelocale(locale_);
    }
    CLocaleOnThisThread(const CLocaleOnThisThread&) = delete;
    CLocaleOnThisThread& operator=(const CLocaleOnThisThread&) = delete;

private:
    locale_t locale_;
    locale_t previous_ = static_cast<locale_t>(0);
};

}  // namespace

void DebugLog::start(const std::string& folder, double sampleRate, bool noHistory) noexcept {
    if (thread.joinable()) return;  // the first successful start keeps its sample rate
    if (folder.empty()) return;
    try {
        std::string path = folder + "/morrowvane-debug.log";
        thread = std::thread(&DebugLog::writerMain, this, std::move(path), sampleRate, noHistory);
    } catch (...) {
        // Out of memory or no thread to be had: the effect works on without a log.
        return;
    }
    // Only now may the audio thread fill the ring: a consumer exists.
    enabled.store(true, std::memory_order_relaxed);
}

void DebugLog::stop() noexcept {
    try {
        // Set under the writer's mutex, so that the wake-up cannot fall between
        // the writer's check of the flag and its sleep.
        {
            const std::lock_guard<std::mutex> lock(wakeMutex);
            stopRequested.store(true);
        }
        wakeUp.notify_one();
    } catch (...) {
        stopRequested.store(true);  // the writer then ends within one poll period
    }
    if (!thread.joinable()) return;
    try {
        thread.join();
    } catch (...) {
    }
}

void DebugLog::writerMain(std::string path, double sampleRate, bool noHistory) noexcept {
    const int fd = openLogFile(path.c_str());
    // Refused or failed: the ring fills up and further events count as dropped.
    if (fd < 0) return;
    LogFile file(fd, writeCall != nullptr ? writeCall : &::write);
    if (!file.usable()) return;
    const CLocaleOnThisThread cLocale;

    const char* why = !zrn::isSupportedSampleRate(sampleRate) ? " (unsupported)"
                      : noHistory ? " (no memory for the history: input passed through)"
                                  : "";
    file.lines("\nMorrowvane Debug 1.6.0, sample_rate=%.0f%s\n%s", sampleRate, why, kHeader);
    file.flush();

    std::uint32_t consumed = 0;
    // Held except while sleeping, so that whoever holds it knows no pass is
    // under way; the audio thread never takes it.
    std::unique_lock<std::mutex> awake(wakeMutex);
    for (;;) {
        const std::uint32_t r = readIndex.load(std::memory_order_relaxed);
        const std::uint32_t w = writeIndex.load(std::memory_order_acquire);
        for (std::uint32_t j = r; j != w; ++j) {
            if (consumed < kLineLimit) writeLine(file, slots[j & (kCapacity - 1)]);
            ++consumed;
        }
        readIndex.store(w, std::memory_order_release);
        if (w != lastFlushedIndex) {
            file.flush();
            lastFlushedIndex = w;
        }
        if (stopRequested.load(std::memory_order_acquire) &&
            writeIndex.load(std::memory_order_acquire) == w) {
            break;
        }
        // One poll period, cut short only by stop(): signals and spurious
        // wake-ups do not shorten it.
        wakeUp.wait_until(awake, std::chrono::steady_clock::now() + kPollPeriod,
                          [this] { return stopRequested.load(std::memory_order_acquire); });
    }
    awake.unlock();

    const std::uint32_t overLimit = consumed >= kLineLimit ? consumed - kLineLimit : 0;
    file.lines("session_end,dropped=%u,over_limit=%u\n", static_cast<unsigned>(dropped.load()),
               static_cast<unsigned>(overLimit));
}
