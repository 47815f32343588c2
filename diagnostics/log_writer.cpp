#include <locale.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "diagnostics/debug_log.h"
#include "framework/sample_rate.h"

namespace {

constexpr std::uint32_t kLineLimit = 8192;  // event lines per log session

constexpr const char* kHeader =
    "event,frame,take_start,last_signal,time_index,grab_index,requested_frames,"
    "retained_frames,loop_frames,armed,playing,cycling,bpm,cycle_beats,raw_time,raw_grab,"
    "input_peak\n";

void writeLine(std::FILE* file, const DebugEvent& e) {
    std::fprintf(file, "%s,%lld,%lld,%lld,%d,%d,%d,%d,%d,%d,%d,%d,%.2f,%.3f,%.6f,%.6f,%.6f\n",
                 e.event != nullptr ? e.event : "", static_cast<long long>(e.frame),
                 static_cast<long long>(e.take_start), static_cast<long long>(e.last_signal),
                 e.time_index, e.grab_index, e.requested_frames, e.retained_frames, e.loop_frames,
                 e.armed, e.playing, e.cycling, e.bpm, e.cycle_beats, e.raw_time, e.raw_grab,
                 e.input_peak);
}

// A signal delivered to this thread must not shorten the poll period.
void sleepOnePollPeriod() {
    timespec remaining{0, 100 * 1000 * 1000};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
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

void DebugLog::start(const std::string& folder, double sampleRate) noexcept {
    if (thread.joinable()) return;  // the first successful start keeps its sample rate
    if (folder.empty()) return;
    try {
        std::string path = folder + "/morrowvane-debug.log";
        thread = std::thread(&DebugLog::writerMain, this, std::move(path), sampleRate);
    } catch (...) {
        // Out of memory or no thread to be had: the effect works on without a log.
        return;
    }
    // Only now may the audio thread fill the ring: a consumer exists.
    enabled.store(true, std::memory_order_relaxed);
}

void DebugLog::stop() noexcept {
    stopRequested.store(true);
    if (!thread.joinable()) return;
    try {
        thread.join();
    } catch (...) {
    }
}

void DebugLog::writerMain(std::string path, double sampleRate) noexcept {
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (file == nullptr) return;  // the ring fills up and further events count as dropped
    const CLocaleOnThisThread cLocale;

    std::fprintf(file, "\nMorrowvane Debug 1.6.0, sample_rate=%.0f%s\n", sampleRate,
                 zrn::isSupportedSampleRate(sampleRate) ? "" : " (unsupported)");
    std::fputs(kHeader, file);
    std::fflush(file);

    std::uint32_t consumed = 0;
    for (;;) {
        const std::uint32_t r = readIndex.load(std::memory_order_relaxed);
        const std::uint32_t w = writeIndex.load(std::memory_order_acquire);
        for (std::uint32_t j = r; j != w; ++j) {
            if (consumed < kLineLimit) writeLine(file, slots[j & (kCapacity - 1)]);
            ++consumed;
        }
        readIndex.store(w, std::memory_order_release);
        if (w != lastFlushedIndex) {
            std::fflush(file);
            lastFlushedIndex = w;
        }
        if (stopRequested.load(std::memory_order_acquire) &&
            writeIndex.load(std::memory_order_acquire) == w) {
            break;
        }
        sleepOnePollPeriod();
    }

    const std::uint32_t overLimit = consumed >= kLineLimit ? consumed - kLineLimit : 0;
    std::fprintf(file, "session_end,dropped=%u,over_limit=%u\n",
                 static_cast<unsigned>(dropped.load()), static_cast<unsigned>(overLimit));
    std::fclose(file);
}
