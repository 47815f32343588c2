// With no address space left for the rings, an instance passes its input
// through untouched, bit for bit, and its log banner says why; a host's track
// is never muted by a lack of memory. Each case in a process of its own, under
// an address-space limit.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/debug_log_file.h"
#include "support/loaded_plugin.h"
#include "support/own_process.h"
#include "support/scenario.h"
#include "support/temp_folder.h"

using testing_host::ChildReport;
using testing_host::dispatch;
using testing_host::LoadedPlugin;

namespace {

constexpr VstInt32 kBlock = 256;
constexpr double kRate = 768000.0;  // 2 x 786 MB of rings
constexpr std::size_t kRoom = 256u << 20;

long virtualBytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    statm >> pages;
    return pages * 4096;
}

// Leaves about kRoom of address space. An emulator may take the limit and
// enforce nothing, so what it leaves is then filled with inaccessible
// mappings, biggest first, until no hole of 64 MiB is left (arm64 runs with
// its emulator's address space cut short instead).
void limitAddressSpace(ChildReport& report) {
    const rlimit limit{static_cast<rlim_t>(virtualBytes()) + kRoom, RLIM_INFINITY};
    report.check(setrlimit(RLIMIT_AS, &limit) == 0, "setrlimit refused");
    void* probe = mmap(nullptr, 2 * kRoom, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (probe == MAP_FAILED) return;
    munmap(probe, 2 * kRoom);
    for (std::size_t size = std::size_t{1} << (sizeof(void*) * 8 - 2); size >= (64u << 20); size /= 2) {
        for (int taken = 0; taken < 8; ++taken) {
            if (mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0) == MAP_FAILED)
                break;
        }
    }
}

VstIntPtr hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(RefusedRing, PassesTheInputThroughAndTheBannerSaysWhy) {
    testing_host::TempFolder folder;
    const auto outcome = testing_host::runInOwnProcess(folder.path().c_str(), [&](ChildReport& report) {
        const LoadedPlugin plugin;
        report.check(plugin.loaded(), "plug-in not loaded: " + plugin.error());
        if (!plugin.loaded()) return;
        AEffect* effect = plugin.create(&hostCallback);
        report.check(effect != nullptr, "no effect");
        if (effect == nullptr) return;
        limitAddressSpace(report);
        dispatch(effect, effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
        dispatch(effect, effSetBlockSize, 0, kBlock);
        dispatch(effect, effMainsChanged, 0, 1);
        // "Time" armed, as it would capture and loop if it could.
        effect->setParameter(effect, 1, 5.0f / 12.0f);

        std::vector<float> left(kBlock), right(kBlock), outLeft(kBlock), outRight(kBlock);
        bool untouched = true;
        for (int b = 0; b < 400; ++b) {
            for (VstInt32 i = 0; i < kBlock; ++i) {
                left[i] = testing_host::scenarioInput(b * kBlock + i, kRate, 0);
                right[i] = -0.5f * testing_host::scenarioInput(b * kBlock + i, kRate, 1);
            }
            outLeft.assign(kBlock, NAN);
            outRight.assign(kBlock, NAN);
            float* ins[2] = {left.data(), right.data()};
            float* outs[2] = {outLeft.data(), outRight.data()};
            effect->processReplacing(effect, ins, outs, kBlock);
            untouched = untouched && sameBits(outLeft, left) && sameBits(outRight, right);
        }
        report.check(untouched, "the output is not the input");
        dispatch(effect, effClose);
    });
    ASSERT_EQ(outcome.ending, "");
    EXPECT_EQ(outcome.report.problems, "");
    const std::vector<std::string> lines =
        testing_host::splitLines(testing_host::readText(testing_host::logPathIn(folder.path())));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], std::string(testing_host::kBannerPrefix) +
                            "768000 (no memory for the history: input passed through)");
}

}  // namespace
