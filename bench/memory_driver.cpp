// What a prepared instance costs in memory as it hears more, and what its
// memory costs the audio thread: resident memory against the time heard, the
// minor page faults taken inside the callback per second of audio, the wall
// time per frame over the first seconds beside an instance whose rings were
// made resident whole, and how long `prepare` takes. Each instance is played
// on a thread of its own, as a host's audio thread, at a pace of at most 16
// times its audio's (a host keeps time with its sound card; the background
// work that keeps pages ahead of the audio thread has to keep up in wall
// time). Measured by the kernel's own counters (/proc/self/statm,
// /proc/self/status, getrusage per thread). Prints Markdown tables.
//
//   morrowvane_memory [--lock] [--wall] [--seconds S]
//
// --lock: the process first locks its memory, mlockall(MCL_CURRENT |
// MCL_FUTURE), as real-time hosts do. --wall: the wall-time comparison only.
#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_signal.h"
#include "bench/morrowvane_jobs.h"
#include "bench/resident_memory.h"
#include "engine/morrowvane.h"
#include "framework/flush_to_zero.h"

using namespace morrowvane;

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int32_t kBlock = 128;
constexpr int kPrepareRuns = 5;
constexpr double kSpeedUp = 16.0;

double residentMiB() { return static_cast<double>(bench::residentBytes()) / (1024.0 * 1024.0); }

double lockedMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmLck:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0.0;
}

long threadMinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// Waits until the audio of `frames` is due at kSpeedUp times its pace.
void keepPace(Clock::time_point begin, std::int64_t frames, double rate) {
    std::this_thread::sleep_until(begin + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(frames / rate / kSpeedUp)));
}

// The benchmark signal to the default program for `seconds`: faults inside
// the callback per window of `window` seconds, resident memory at the marks.
void hearing(double rate, double seconds, double window, const std::vector<double>& marks) {
    bench::BenchSignal signal(rate, 16.0);
    std::vector<float> left(kBlock), right(kBlock);
    float* outputs[2] = {left.data(), right.data()};
    const double baseResident = residentMiB();
    const double baseLocked = lockedMiB();
    auto fx = std::make_unique<Morrowvane>();
    fx->prepare(kBlock, rate);
    const double preparedResident = residentMiB() - baseResident;
    const double preparedLocked = lockedMiB() - baseLocked;

    const auto windows = static_cast<std::size_t>(std::ceil(seconds / window));
    std::vector<long> faults(windows, 0), faultingCallbacks(windows, 0), callbacks(windows, 0);
    std::vector<double> residentAt(marks.size(), 0.0), lockedAt(marks.size(), 0.0);
    std::thread audio([&] {
        const zrn::FlushToZeroScope flushToZero;
        zrn::ProcessContext host = bench::playingHost(rate);
        const auto blocks = static_cast<std::int64_t>(std::ceil(seconds * rate / kBlock));
        std::size_t nextMark = 0;
        const Clock::time_point begin = Clock::now();
        for (std::int64_t b = 0; b < blocks; ++b) {
            const double heard = static_cast<double>(b * kBlock) / rate;
            while (nextMark < marks.size() && heard >= marks[nextMark]) {
                residentAt[nextMark] = residentMiB() - baseResident;
                lockedAt[nextMark] = lockedMiB() - baseLocked;
                ++nextMark;
            }
            keepPace(begin, b * kBlock, rate);
            const long before = threadMinorFaults();
            bench::playBlock(*fx, host, signal, outputs, kBlock);
            const long taken = threadMinorFaults() - before;
            const auto w = std::min(static_cast<std::size_t>(heard / window), windows - 1);
            faults[w] += taken;
            faultingCallbacks[w] += taken > 0 ? 1 : 0;
            callbacks[w] += 1;
        }
        for (; nextMark < marks.size(); ++nextMark) {
            residentAt[nextMark] = residentMiB() - baseResident;
            lockedAt[nextMark] = lockedMiB() - baseLocked;
        }
    });
    audio.join();
    // What effClose waits for: the instance destroyed, its threads joined.
    const auto closing = Clock::now();
    fx.reset();
    const double closeMs = std::chrono::duration<double, std::milli>(Clock::now() - closing).count();

    std::printf("\n%g Hz, %d-frame callbacks: prepared %.1f MiB resident, %.1f MiB locked; destroyed in %.2f ms\n\n",
                rate, kBlock, preparedResident, preparedLocked, closeMs);
    std::printf("| heard | faults inside the callback per second of audio | callbacks with a fault |\n");
    std::printf("|---|---:|---:|\n");
    for (std::size_t w = 0; w < windows; ++w) {
        std::printf("| %g-%g s | %.1f | %ld of %ld |\n", w * window, std::min((w + 1) * window, seconds),
                    faults[w] / window, faultingCallbacks[w], callbacks[w]);
    }
    std::printf("\n| heard | resident | locked |\n|---:|---:|---:|\n");
    for (std::size_t m = 0; m < marks.size(); ++m)
        std::printf("| %g s | %.1f MiB | %.1f MiB |\n", marks[m], residentAt[m], lockedAt[m]);
}

// Makes both rings resident whole, without writing them: the rings as they
// were when preparing zeroed them.
void populateWhole(Morrowvane& fx) {
    for (ZeroedRing* ring : {&fx.rings.historyRing, &fx.rings.preserveRing}) {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t bytes = (ring->size() * sizeof(StereoFrame) + page - 1) / page * page;
        if (madvise(ring->data(), bytes, MADV_POPULATE_WRITE) != 0) std::perror("madvise");
    }
}

// Wall time per frame of each of the first seconds, this build's rings beside
// rings made resident whole, their callbacks taken in turn in one run.
void wallTime(double rate, double seconds) {
    std::printf("\nWall time per frame, %g Hz, %d-frame callbacks, after the scenario's setup: "
                "as built / rings resident whole\n\n| scenario |", rate, kBlock);
    for (int s = 0; s < static_cast<int>(seconds); ++s) std::printf(" %d-%d s |", s, s + 1);
    std::printf("\n|---|");
    for (int s = 0; s < static_cast<int>(seconds); ++s) std::printf("---:|");
    std::printf("\n");
    const std::pair<bench::Scenario, const char*> scenarios[] = {
        {bench::Scenario::Bypass, "bypass"}, {bench::Scenario::Live, "live"}, {bench::Scenario::Loop, "loop"}};
    for (const auto& [scenario, name] : scenarios) {
        std::vector<double> lazyNs, eagerNs;
        std::thread audio([&] {
            const zrn::FlushToZeroScope flushToZero;
            bench::MorrowvaneJob lazy(scenario, rate, kBlock);
            bench::MorrowvaneJob eager(scenario, rate, kBlock);
            populateWhole(eager.engine());
            const auto blocksPerSecond = static_cast<std::int64_t>(rate / kBlock);
            const Clock::time_point begin = Clock::now();
            for (int s = 0; s < static_cast<int>(seconds); ++s) {
                double lazyTime = 0.0, eagerTime = 0.0;
                for (std::int64_t b = 0; b < blocksPerSecond; ++b) {
                    keepPace(begin, (s * blocksPerSecond + b) * kBlock, rate);
                    // Each goes first every other callback: the second finds
                    // the code and tables the first brought into the caches.
                    bench::MorrowvaneJob& first = b % 2 == 0 ? lazy : eager;
                    bench::MorrowvaneJob& second = b % 2 == 0 ? eager : lazy;
                    const auto t0 = Clock::now();
                    first.processBlock();
                    const auto t1 = Clock::now();
                    second.processBlock();
                    const auto t2 = Clock::now();
                    const double firstNs = std::chrono::duration<double, std::nano>(t1 - t0).count();
                    const double secondNs = std::chrono::duration<double, std::nano>(t2 - t1).count();
                    lazyTime += b % 2 == 0 ? firstNs : secondNs;
                    eagerTime += b % 2 == 0 ? secondNs : firstNs;
                }
                lazyNs.push_back(lazyTime / static_cast<double>(blocksPerSecond * kBlock));
                eagerNs.push_back(eagerTime / static_cast<double>(blocksPerSecond * kBlock));
            }
        });
        audio.join();
        std::printf("| %s |", name);
        for (std::size_t s = 0; s < lazyNs.size(); ++s) std::printf(" %.1f / %.1f ns |", lazyNs[s], eagerNs[s]);
        std::printf("\n");
    }
}

// The fastest of a few runs, each on a fresh instance.
double prepareMs(double rate) {
    double best = 1e30;
    for (int run = 0; run < kPrepareRuns; ++run) {
        auto fx = std::make_unique<Morrowvane>();
        const auto begin = Clock::now();
        fx->prepare(kBlock, rate);
        const auto end = Clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(end - begin).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    bool lock = false, wallOnly = false;
    double seconds = 200.0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--lock") == 0) lock = true;
        if (std::strcmp(argv[i], "--wall") == 0) wallOnly = true;
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) seconds = std::atof(argv[++i]);
    }
    if (lock && mlockall(MCL_CURRENT | MCL_FUTURE) != 0) {
        std::perror("mlockall");
        return 1;
    }
    std::printf("%s host\n", lock ? "A locking" : "A non-locking");
    if (!wallOnly) {
        for (const double rate : {44100.0, 48000.0, 768000.0})
            std::printf("`prepare` at %g Hz: %.2f ms (fastest of %d)\n", rate, prepareMs(rate), kPrepareRuns);
        for (const double rate : {48000.0, 768000.0})
            hearing(rate, seconds, 20.0, {1, 10, 60, 128, 130, 200});
    }
    if (!lock) wallTime(48000.0, 5.0);
    return 0;
}
