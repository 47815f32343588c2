// After preparation the audio thread takes no page fault, at any rate, while
// the history fills, a take is held and later overwritten, whether or not the
// host locks its memory; and memory grows only with the audio heard. Counted
// through the built library by the kernel, per thread, around every
// processReplacing: each case in a process of its own, as locking memory is
// for the whole process. The emulator of the ARM builds counts the guest's
// faults on the thread as the kernel does (one a page without the populater),
// and takes a few of its own now and then, for its own bookkeeping.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/loaded_plugin.h"
#include "support/own_process.h"
#include "support/scenario.h"

using testing_host::ChildReport;
using testing_host::dispatch;
using testing_host::LoadedPlugin;

namespace {

constexpr VstInt32 kBlock = 256;
constexpr VstInt32 kTimeParameter = 1;
constexpr float kTimeOneBar = 5.0f / 12.0f;
// Callbacks come at most this many times faster than the audio they carry: a
// host keeps time with its sound card, and a test cannot wait for 140 s.
constexpr double kSpeedUp = 16.0;

long threadMinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// A /proc/self/status figure, in KiB.
long statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    }
    return -1;
}

#if !MORROWVANE_SANITIZED
// What a warm host has done before it plays: the plug-in's code and data are
// in its page tables, so that only the effect's own memory is counted.
void touchLibraryPages() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(MORROWVANE_PLUGIN_PATH) == std::string::npos) continue;
        unsigned long begin = 0, end = 0;
        char permissions[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &begin, &end, permissions) != 3 || permissions[0] != 'r')
            continue;
        for (unsigned long at = begin; at < end; at += 4096) {
            volatile char* page = reinterpret_cast<volatile char*>(at);
            if (permissions[1] == 'w')
                *page = *page;
            else
                (void)*page;
        }
    }
}
#endif

VstIntPtr hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

struct Played {
    long faults = 0;
    long faultingCallbacks = 0;
    long firstFaultingCallback = -1;
    long callbacks = 0;
};

// The scenario's drums and phrases for `seconds`, "Time" armed on a bar after
// one second, so that a take is held and, past the ring's length, preserved
// as the history overwrites it. With `count` unset it only warms the thread.
Played play(AEffect* effect, double rate, double seconds, bool count) {
    Played played;
    std::vector<float> left(kBlock), right(kBlock), outLeft(kBlock), outRight(kBlock);
    float* ins[2] = {left.data(), right.data()};
    float* outs[2] = {outLeft.data(), outRight.data()};
    const auto blocks = static_cast<long>(seconds * rate / kBlock);
    const auto armAt = static_cast<long>(rate / kBlock);
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(kBlock / rate / kSpeedUp));
    auto due = std::chrono::steady_clock::now();
    for (long b = 0; b < blocks; ++b) {
        std::this_thread::sleep_until(due);
        // A callback that came late moves the next one on, as a sound card's
        // would: a busy machine never makes the test catch up in a burst that
        // no host plays.
        due = std::max(due, std::chrono::steady_clock::now()) + period;
        for (VstInt32 i = 0; i < kBlock; ++i) {
            const std::int64_t frame = b * kBlock + i;
            left[i] = testing_host::scenarioInput(frame, rate, 0);
            right[i] = testing_host::scenarioInput(frame, rate, 1);
        }
        if (b == armAt) effect->setParameter(effect, kTimeParameter, kTimeOneBar);
        const long before = threadMinorFaults();
        effect->processReplacing(effect, ins, outs, kBlock);
        const long faults = threadMinorFaults() - before;
        if (count && faults > 0) {
            played.faults += faults;
            played.faultingCallbacks += 1;
            if (played.firstFaultingCallback < 0) played.firstFaultingCallback = b;
        }
        played.callbacks += 1;
    }
    return played;
}

AEffect* preparedEffect(const LoadedPlugin& plugin, double rate) {
    AEffect* effect = plugin.create(&hostCallback);
    if (effect == nullptr) return nullptr;
    dispatch(effect, effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
    dispatch(effect, effSetBlockSize, 0, kBlock);
    dispatch(effect, effMainsChanged, 0, 1);
    return effect;
}

struct FaultCase {
    double rate;
    double seconds;
    bool locked;  // the host calls mlockall(MCL_CURRENT | MCL_FUTURE) first
};

// Printed by its fields: the padding's bytes would make each run's test names differ.
void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.rate << " Hz for " << c.seconds << " s" << (c.locked ? ", memory locked" : "");
}

std::string nameOf(const testing::TestParamInfo<FaultCase>& info) {
    return std::to_string(static_cast<long>(info.param.rate)) + "Hz" + (info.param.locked ? "Locked" : "");
}

class AudioThreadFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(AudioThreadFaults, NoneAfterPreparation) {
    const FaultCase c = GetParam();
#if MORROWVANE_SANITIZED
    // A sanitizer's shadow memory spans terabytes: locking it would lock them.
    if (c.locked) GTEST_SKIP() << "the host's memory is not locked under a sanitizer";
#endif
    // No log: its writer's memory is not the effect's.
    const auto outcome = testing_host::runInOwnProcess("/proc/morrowvane", [&](ChildReport& report) {
        if (c.locked) report.check(mlockall(MCL_CURRENT | MCL_FUTURE) == 0, "mlockall refused");
        const LoadedPlugin plugin;
        report.check(plugin.loaded(), "plug-in not loaded: " + plugin.error());
        if (!plugin.loaded()) return;
#if !MORROWVANE_SANITIZED
        // (A sanitizer's red zones lie between the library's globals.)
        touchLibraryPages();
#endif

        AEffect* warm = preparedEffect(plugin, c.rate);
        // Its log writer, refused the folder, has ended, and the C library
        // keeps the thread's stack and heap for the next one.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const long residentBefore = statusKilobytes("VmRSS:");
        const long lockedBefore = statusKilobytes("VmLck:");
        AEffect* effect = preparedEffect(plugin, c.rate);
        const long residentPrepared = statusKilobytes("VmRSS:");
        Played played;
        std::thread audio([&] {
            // The thread's code paths and stack, as a host's audio thread has them.
            play(warm, c.rate, 3.0, false);
            played = play(effect, c.rate, c.seconds, true);
        });
        audio.join();
        const long residentAfter = statusKilobytes("VmRSS:");
        const long lockedAfter = statusKilobytes("VmLck:");
        dispatch(warm, effClose);
        dispatch(effect, effClose);

        std::ostringstream text;
        text << played.faults << " faults in " << played.faultingCallbacks << " of " << played.callbacks
             << " callbacks, the first in callback " << played.firstFaultingCallback;
        report.put("faults", text.str());
        report.put("prepared", std::to_string(residentPrepared - residentBefore));
        report.put("grown", std::to_string(residentAfter - residentBefore));
        report.put("locked", std::to_string(lockedAfter - lockedBefore));
    });
    ASSERT_EQ(outcome.ending, "");
    ASSERT_EQ(outcome.report.problems, "");
#if MORROWVANE_SANITIZED
    // A sanitizer's shadow memory faults in beside every page the effect
    // writes; what is checked here is that the thread keeping pages ahead and
    // the audio thread run side by side without a race.
    return;
#endif
#if MORROWVANE_EMULATED
    // The emulator's own few; one a page would be thousands.
    EXPECT_LE(std::stol(outcome.report.get("faults")), 16) << outcome.report.get("faults");
#else
    EXPECT_EQ(std::stol(outcome.report.get("faults")), 0) << outcome.report.get("faults");
#endif

    // In proportion to what was heard: both rings' 2 x 8 bytes a frame (the
    // preserve ring only for the take held), a lead of 2 s, a little slack;
    // never the rings' 2 x 128 s.
    const double heardSeconds = c.seconds + 3.0;  // the warming instance's too
    // An emulator's own memory is the process's too.
    const double slackKilobytes = MORROWVANE_EMULATED ? 48 * 1024 : 12 * 1024;
    const double boundKilobytes = (heardSeconds * 2 + 2 * 2.0) * c.rate * 16.0 / 1024.0 + slackKilobytes;
    // Preparing: the first lead, and new threads' stacks, which a locking host
    // locks whole (8 MiB for the log writer's).
    EXPECT_LT(std::stol(outcome.report.get("prepared")), (2.0 * c.rate * 8.0) / 1024.0 + slackKilobytes)
        << "preparing made more than the first lead resident";
    EXPECT_LT(std::stol(outcome.report.get("grown")), boundKilobytes);
    // A locking host keeps what its effect heard locked: the history at least.
    // (An emulator's own accounting of locked memory is not the guest's.)
    if (c.locked && !MORROWVANE_EMULATED) {
        EXPECT_GT(std::stol(outcome.report.get("locked")), c.seconds * c.rate * 8.0 / 1024.0);
    }
}

// 44.1 kHz past one ring length, so that a held take is preserved as it is
// overwritten (16 kHz under the emulator, where each frame is costly and the
// rate changes nothing of the story); the highest rates for a few seconds of
// their fastest growth.
constexpr double kLongRate = MORROWVANE_EMULATED ? 16000.0 : 44100.0;
INSTANTIATE_TEST_SUITE_P(Rates, AudioThreadFaults,
                         testing::Values(FaultCase{kLongRate, 140.0, false}, FaultCase{kLongRate, 140.0, true},
                                         FaultCase{192000.0, 12.0, false}, FaultCase{192000.0, 12.0, true},
                                         FaultCase{768000.0, 6.0, false}, FaultCase{768000.0, 6.0, true}),
                         nameOf);

}  // namespace
