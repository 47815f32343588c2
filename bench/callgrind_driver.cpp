// Runs one benchmark job for a number of callbacks with only the callbacks
// themselves counted, so setup and the driver's own loop never enter the
// figures: callgrind's collection is toggled around each one, and
// morrowvane_count_begin/morrowvane_count_end mark the same span for qemu-user's
// counting plug-in (bench/qemu_counter.cpp), which finds them by name. Outside
// both the marks do nothing, and --hash prints a hash of every output bit
// instead, which shows whether a change to the engine altered its output.
#if MORROWVANE_CALLGRIND
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION do {} while (0)
#define CALLGRIND_STOP_INSTRUMENTATION do {} while (0)
#define CALLGRIND_TOGGLE_COLLECT do {} while (0)
#define CALLGRIND_DUMP_STATS do {} while (0)
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "bench/job.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: morrowvane_callgrind_driver JOB RATE BLOCK CALLBACKS [--per-callback | --hash | --maps]\n"
                 "  --per-callback  dump callgrind's counts after every callback (burst figures)\n"
                 "  --maps          print the process's memory map after counting, so that\n"
                 "                  addresses in shared libraries can be named\n"
                 "  --hash          print a hash of every output sample instead of counting\n"
                 "jobs:");
    for (const bench::JobKind& kind : bench::jobKinds()) std::fprintf(stderr, " %s", kind.name);
    std::fprintf(stderr, "\n");
    return 2;
}

std::uint64_t hashSamples(std::uint64_t hash, const float* samples, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, &samples[i], sizeof bits);
        for (int b = 0; b < 4; ++b) {
            hash ^= (bits >> (8 * b)) & 0xFFu;
            hash *= 0x100000001B3ull;
        }
    }
    return hash;
}

}  // namespace

// Out of line, so that each is one function entry the plug-in can watch; the
// empty asm keeps the compiler from proving a call to them useless.
extern "C" [[gnu::noinline]] void morrowvane_count_begin() {
    CALLGRIND_TOGGLE_COLLECT;
    asm volatile("" ::: "memory");
}
extern "C" [[gnu::noinline]] void morrowvane_count_end() {
    asm volatile("" ::: "memory");
    CALLGRIND_TOGGLE_COLLECT;
}

int main(int argc, char** argv) {
    if (argc < 5 || argc > 6) return usage();
    const std::string name = argv[1];
    const double rate = std::atof(argv[2]);
    const auto block = static_cast<std::int32_t>(std::atoi(argv[3]));
    const long callbacks = std::atol(argv[4]);
    const std::string mode = argc == 6 ? argv[5] : "";
    if (rate <= 0.0 || block <= 0 || block > 512 || (512 % block) != 0 || callbacks <= 0) return usage();
    if (!mode.empty() && mode != "--per-callback" && mode != "--hash" && mode != "--maps") return usage();

    try {
        const auto job = bench::makeJob(name, rate, block);
        if (!job) return usage();

        if (mode == "--hash") {
            std::uint64_t hash = 0xCBF29CE484222325ull;
            for (long c = 0; c < callbacks; ++c) {
                job->beforeCallback();
                job->callback();
                hash = hashSamples(hash, job->outputLeft(), block);
                hash = hashSamples(hash, job->outputRight(), block);
            }
            std::printf("%s %g %d %ld hash %016llx\n", name.c_str(), rate, block, callbacks,
                        static_cast<unsigned long long>(hash));
            return 0;
        }

        const bool perCallback = mode == "--per-callback";
        CALLGRIND_START_INSTRUMENTATION;
        for (long c = 0; c < callbacks; ++c) {
            job->beforeCallback();
            morrowvane_count_begin();
            job->callback();
            morrowvane_count_end();
            if (perCallback) CALLGRIND_DUMP_STATS;
        }
        CALLGRIND_STOP_INSTRUMENTATION;
        std::printf("frames %ld callbacks %ld\n", callbacks * block, callbacks);
        if (mode == "--maps") {
            if (std::FILE* maps = std::fopen("/proc/self/maps", "r")) {
                char line[512];
                while (std::fgets(line, sizeof line, maps)) std::fputs(line, stdout);
                std::fclose(maps);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), e.what());
        return 1;
    }
    return 0;
}
