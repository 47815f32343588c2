// What a prepared instance costs in memory as it hears more: resident memory
// after N seconds of input, the minor page faults the audio thread takes on the
// way (and in its last second, the steady state), and how long `prepare` takes.
// Each instance is made, prepared and played on its own thread, as a host's
// audio thread would, and measured by the kernel's own counters
// (/proc/self/statm, getrusage per thread). Prints Markdown tables.
//
//   morrowvane_memory [SECONDS...]   (default 0 1 10 60 128 130 200)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "bench/bench_signal.h"
#include "bench/morrowvane_jobs.h"
#include "bench/resident_memory.h"
#include "engine/morrowvane.h"
#include "framework/flush_to_zero.h"

namespace {

constexpr std::int32_t kBlock = 128;
constexpr int kPrepareRuns = 5;

double residentMiB() { return static_cast<double>(bench::residentBytes()) / (1024.0 * 1024.0); }

long threadMinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

struct Heard {
    double seconds = 0.0;
    double preparedMiB = 0.0;  // resident growth once prepared
    double heardMiB = 0.0;     // resident growth after `seconds` of input
    long faults = 0;           // the audio thread's, over the whole run
    long lastSecondFaults = 0;
};

// A host at 120 bpm playing the benchmark signal to the default program.
Heard hear(double rate, double seconds) {
    Heard heard;
    heard.seconds = seconds;
    bench::BenchSignal signal(rate, 16.0);
    std::vector<float> left(kBlock), right(kBlock);
    float* outputs[2] = {left.data(), right.data()};
    const double base = residentMiB();
    auto fx = std::make_unique<Morrowvane>();
    fx->prepare(kBlock, rate);
    heard.preparedMiB = residentMiB() - base;

    std::thread audio([&] {
        const zrn::FlushToZeroScope flushToZero;
        ProcessContext host = bench::playingHost(rate);
        const auto blocks = static_cast<long>(std::ceil(seconds * rate / kBlock));
        const auto lastSecond = std::max(0L, blocks - static_cast<long>(std::ceil(rate / kBlock)));
        const long start = threadMinorFaults();
        long atLastSecond = start;
        for (long b = 0; b < blocks; ++b) {
            if (b == lastSecond) atLastSecond = threadMinorFaults();
            bench::playBlock(*fx, host, signal, outputs, kBlock);
        }
        const long end = threadMinorFaults();
        heard.faults = end - start;
        heard.lastSecondFaults = blocks > 0 ? end - atLastSecond : 0;
    });
    audio.join();
    heard.heardMiB = residentMiB() - base;
    return heard;
}

// The fastest of a few runs, each on a fresh instance.
double prepareMs(double rate) {
    double best = 1e30;
    for (int run = 0; run < kPrepareRuns; ++run) {
        auto fx = std::make_unique<Morrowvane>();
        const auto begin = std::chrono::steady_clock::now();
        fx->prepare(kBlock, rate);
        const auto end = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(end - begin).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<double> seconds;
    for (int i = 1; i < argc; ++i) seconds.push_back(std::atof(argv[i]));
    if (seconds.empty()) seconds = {0, 1, 10, 60, 128, 130, 200};

    for (const double rate : {44100.0, 48000.0}) {
        std::printf("\n%g Hz, %d-frame callbacks; `prepare` %.1f ms (fastest of %d)\n\n", rate, kBlock,
                    prepareMs(rate), kPrepareRuns);
        std::printf("| heard | resident once prepared | resident after | audio-thread minor faults | of them in the last second |\n");
        std::printf("|---:|---:|---:|---:|---:|\n");
        for (const double s : seconds) {
            const Heard h = hear(rate, s);
            std::printf("| %g s | %.1f MiB | %.1f MiB | %ld | %ld |\n", h.seconds, h.preparedMiB, h.heardMiB,
                        h.faults, h.lastSecondFaults);
        }
    }
    return 0;
}
