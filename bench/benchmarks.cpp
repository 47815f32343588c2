// Cost per output frame of Morrowvane's scenarios, of the floor kernels and of
// the peers, all in one run so that every comparison is a ratio of figures
// measured side by side; then the spread of single callbacks, preparation
// time, the memory of one prepared instance and the log's share of closing
// one. After the usual report a summary prints the ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/job.h"
#include "bench/morrowvane_jobs.h"
#include "bench/resident_memory.h"
#include "diagnostics/debug_log.h"
#include "engine/morrowvane.h"

using namespace morrowvane;

namespace {

// Registration in main and the summary both walk these two lists, so a setting added here appears
// in both. Block sizes must divide 512, as BenchSignal::next requires.
constexpr double kRates[] = {44100.0, 48000.0};
constexpr std::int32_t kBlocks[] = {128, 512};
// Callback spread: the setting the targets are stated for, over a long run.
constexpr double kSpreadRate = 48000.0;
constexpr std::int32_t kSpreadBlock = 128;
// At 48000 Hz and 128 frames this makes 7500 callbacks.
constexpr double kSpreadSeconds = 20.0;

// Builds the key that ties a measurement to its summary row: main registers under this name and
// printSummary looks it up again. The rate loses any fraction, so 44100.0 with 128 frames gives
// "frame/<job>/44100/128".
std::string frameName(const std::string& job, double rate, std::int32_t block) {
    return "frame/" + job + "/" + std::to_string(static_cast<int>(rate)) + "/" + std::to_string(block);
}

// Times a job in the library's own loop and derives the cost of one output frame from the block
// size. The name must be one that makeJob knows, because the returned pointer is used without a
// null test; main takes its names from jobKinds().
void perFrame(benchmark::State& state, const std::string& name, double rate, std::int32_t block) {
    std::unique_ptr<bench::Job> job;
    try {
        job = bench::makeJob(name, rate, block);
    } catch (const std::exception& e) {
        // A job that throws while being made is reported as an error on its own row, and the
        // remaining benchmarks still run.
        state.SkipWithError(e.what());
        return;
    }
    for (auto _ : state) {
        // The host-side work lies inside the timed loop here, so it counts towards the per-frame
        // figure; callbackSpread keeps it outside its clock readings.
        job->beforeCallback();
        job->callback();
    }
    state.SetItemsProcessed(state.iterations() * block);
    // The rate flag gives frames per second and kInvert turns that into seconds per frame. If a
    // 128-frame callback takes 64 us, the counter is 0.0000005 s, which the summary prints as 500
    // ns.
    state.counters["per_frame"] =
        benchmark::Counter(static_cast<double>(block), benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
    // Only jobs that run the engine directly have a voice count, so the cast leaves this counter
    // off the others.
    if (auto* m = dynamic_cast<bench::MorrowvaneJob*>(job.get())) state.counters["peak_voices"] = m->peakVoices;
}

// Every callback timed on its own: median, 99th percentile and worst.
void callbackSpread(benchmark::State& state, const std::string& name) {
    std::unique_ptr<bench::Job> job;
    try {
        job = bench::makeJob(name, kSpreadRate, kSpreadBlock);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    std::vector<double> us;
    // Reserving for every iteration up front keeps push_back from reallocating between the
    // measured callbacks.
    us.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        job->beforeCallback();
        const auto begin = std::chrono::steady_clock::now();
        job->callback();
        const auto end = std::chrono::steady_clock::now();
        us.push_back(std::chrono::duration<double, std::micro>(end - begin).count());
    }
    std::sort(us.begin(), us.end());
    // Picks a percentile from the sorted times by truncating the index, without interpolation.
    // With 7500 samples, 0.99 * 7499 = 7424.01 selects element 7424. It needs at least one sample.
    const auto at = [&](double q) { return us[static_cast<std::size_t>(q * static_cast<double>(us.size() - 1))]; };
    state.counters["p50_us"] = at(0.5);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = us.back();
    state.counters["max_over_p50"] = us.back() / at(0.5);
}

// Times prepare() alone on a new object each time; construction and destruction happen while the
// timer is paused.
void prepareTime(benchmark::State& state, double rate) {
    for (auto _ : state) {
        state.PauseTiming();
        auto fx = std::make_unique<Morrowvane>();
        state.ResumeTiming();
        fx->prepare(kSpreadBlock, rate);
        state.PauseTiming();
        fx.reset();
        state.ResumeTiming();
    }
}

// The log's share of effClose: stopping a writer asleep between passes, with
// none or some of a session's lines still pending.
void logStopTime(benchmark::State& state, int pending) {
    // Must be a writable array, since mkdtemp replaces the X characters in place with the name of
    // the folder it made.
    char folder[] = "/tmp/morrowvane-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    DebugEvent event;
    event.event = "knobs";
    for (auto _ : state) {
        auto log = std::make_unique<DebugLog>();
        log->start(folder, 48000.0);
        // Long enough for the writer to open the file, pass once and sleep.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (int i = 0; i < pending; ++i) log->push(event);
        // The clock covers stop() only. Starting the log, the sleep and the pushes stay out of the
        // reported time because this benchmark is registered with manual timing.
        const auto begin = std::chrono::steady_clock::now();
        log->stop();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
    // Passing an error code keeps a failed removal from throwing after the measurements are done.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

void preparedMemory(benchmark::State& state, double rate) {
    double grown = 0.0;
    for (auto _ : state) {
        // Reads resident memory before construction and again after prepare(), while the instance
        // is still alive, so the difference includes both the object and what prepare() made
        // resident. The value of the last iteration is kept, and main asks for just one.
        const long before = bench::residentBytes();
        auto fx = std::make_unique<Morrowvane>();
        fx->prepare(kSpreadBlock, rate);
        grown = static_cast<double>(bench::residentBytes() - before);
        benchmark::DoNotOptimize(fx.get());
    }
    state.counters["resident_MiB"] = grown / (1024.0 * 1024.0);
    state.counters["object_KiB"] = sizeof(Morrowvane) / 1024.0;
}

// The usual console report, and the per-frame times kept for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // Prints the runs as usual, then keeps those that carry a per_frame counter and did not fail.
    // Only perFrame sets that counter, so the other benchmarks stay out of the map. A later run
    // with the same name replaces the earlier value.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto found = run.counters.find("per_frame");
            if (found != run.counters.end() && !run.error_occurred)
                perFrameNs[run.benchmark_name()] = found->second.value * 1e9;
        }
    }

    void printSummary() const {
        for (double rate : kRates) {
            for (std::int32_t block : kBlocks) {
                const auto ns = [&](const char* job) {
                    const auto f = perFrameNs.find(frameName(job, rate, block));
                    return f == perFrameNs.end() ? -1.0 : f->second;
                };
                std::printf("\n%d Hz, %d-frame callbacks: ns per output frame, and ratios measured in this run\n",
                            static_cast<int>(rate), block);
                for (const bench::JobKind& kind : bench::jobKinds())
                    if (ns(kind.name) >= 0.0) std::printf("  %-26s %9.2f  %s\n", kind.name, ns(kind.name), kind.summary);
                const auto ratio = [&](const char* a, const char* b) {
                    if (ns(a) > 0.0 && ns(b) > 0.0) std::printf("  %-24s / %-26s %7.3f\n", a, b, ns(a) / ns(b));
                };
                ratio("morrowvane-loop", "soundtouch-stretch");
                ratio("morrowvane-loop", "rubberband-faster-stretch");
                ratio("morrowvane-loop", "rubberband-finer-stretch");
                ratio("morrowvane-everything", "soundtouch-octave");
                ratio("morrowvane-everything", "rubberband-faster-octave");
                ratio("morrowvane-everything", "rubberband-finer-octave");
                ratio("morrowvane-bypass", "floor-history");
                ratio("morrowvane-live", "floor-live");
                ratio("morrowvane-loop", "floor-loop");
                ratio("morrowvane-everything", "floor-everything");
                ratio("morrowvane-worst-voices", "floor-everything");
                ratio("morrowvane-armed", "morrowvane-bypass");
                ratio("lv2-bypass", "vst-bypass");
                ratio("lv2-everything", "vst-everything");
            }
        }
    }

private:
    std::map<std::string, double> perFrameNs;
};

}  // namespace

int main(int argc, char** argv) {
    for (double rate : kRates)
        for (std::int32_t block : kBlocks)
            for (const bench::JobKind& kind : bench::jobKinds()) {
                const std::string job = kind.name;
                // The lambda copies its values because it runs long after these loop variables are
                // gone.
                benchmark::RegisterBenchmark(frameName(job, rate, block).c_str(),
                                             [job, rate, block](benchmark::State& s) { perFrame(s, job, rate, block); });
            }
    const auto spreadCallbacks = static_cast<benchmark::IterationCount>(kSpreadSeconds * kSpreadRate / kSpreadBlock);
    for (const bench::JobKind& kind : bench::jobKinds()) {
        const std::string job = kind.name;
        // Finding the prefix at position 0 marks a floor kernel; those get no spread measurement.
        if (job.rfind("floor-", 0) == 0) continue;
        // The rate and block in this label are written out by hand, so they must be changed
        // together with kSpreadRate and kSpreadBlock.
        benchmark::RegisterBenchmark(("callbacks/" + job + "/48000/128").c_str(),
                                     [job](benchmark::State& s) { callbackSpread(s, job); })
            ->Iterations(spreadCallbacks)
            ->Unit(benchmark::kMicrosecond);
    }
    for (double rate : kRates) {
        const std::string r = std::to_string(static_cast<int>(rate));
        benchmark::RegisterBenchmark(("prepare/" + r).c_str(), [rate](benchmark::State& s) { prepareTime(s, rate); })
            ->Iterations(5)
            ->Unit(benchmark::kMillisecond);
        // A single iteration, since preparedMemory reports one growth figure and not an average.
        benchmark::RegisterBenchmark(("memory/" + r).c_str(), [rate](benchmark::State& s) { preparedMemory(s, rate); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    // Compares stopping an idle log with stopping one that has just been handed 300 events.
    for (const int pending : {0, 300}) {
        benchmark::RegisterBenchmark(("close/log-stop/" + std::to_string(pending) + "-pending").c_str(),
                                     [pending](benchmark::State& s) { logStopTime(s, pending); })
            ->Iterations(100)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    }

    // Initialize removes the library's own flags from argv, so whatever remains is unknown and
    // ends the program with 1. The summary must follow the run, which fills the reporter's map.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printSummary();
    benchmark::Shutdown();
    return 0;
}
