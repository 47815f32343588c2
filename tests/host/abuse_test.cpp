// Morrowvane after a strict host's abuse, through the built library: garbage
// input, rate changes, suspend and resume storms, blocks of every size, and
// state and texts from a second thread. Afterwards a tone after silence still
// starts a take at its first frame and is captured when "Time" arms, every
// output is finite while the input is, and the saved state is the bytes it
// was before. Each case runs in a child process of its own with its own log
// folder, since the folder is discovered once per process.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "engine/controls.h"
#include "support/debug_log_file.h"
#include "support/effect_driver.h"
#include "support/loaded_plugin.h"
#include "support/own_process.h"
#include "support/temp_folder.h"
#include "tools/validate/random.h"

using namespace morrowvane;

using namespace testing_host;
using hosttool::Random;

namespace {

constexpr float kRate = 44100.0f;
constexpr int kLastTimeLabel = 12;
constexpr int kTimeOneBar = 5;
constexpr int kToneFrames = 22050;

std::vector<float> tone(int frames, std::int64_t start, float level = 0.5f) {
    std::vector<float> v(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        v[static_cast<std::size_t>(i)] = level * static_cast<float>(std::cos(6.283185307179586 * 440.0 * (start + i) / kRate));
    return v;
}

void silence(EffectDriver& e, int frames) {
    for (; frames > 0; frames -= 512) e.runSilence(std::min(frames, 512));
}

void zeroFrameBlock(EffectDriver& e) {
    float left = 0.0f, right = 0.0f;
    float* ins[2] = {&left, &right};
    float* outs[2] = {&left, &right};
    e.effect()->processReplacing(e.effect(), ins, outs, 0);
}

// --- The abuse ---------------------------------------------------------------

void garbageInput(EffectDriver& e, Random& r) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::int64_t frame = 0;
    while (frame < 20 * static_cast<std::int64_t>(kRate)) {
        const int kind = r.between(0, 7);
        const int frames = r.between(1, 1024);
        std::vector<float> block(static_cast<std::size_t>(frames));
        for (int i = 0; i < frames; ++i) {
            const std::int64_t f = frame + i;
            float& v = block[static_cast<std::size_t>(i)];
            switch (kind) {
                case 0: v = nan; break;
                case 1: v = (f & 1) ? inf : -inf; break;
                case 2: v = (f & 1) ? 1.0e-40f : -1.4e-45f; break;
                case 3: v = (f / 50) % 2 ? 1.0f : -1.0f; break;  // full-scale square
                case 4: v = 1.0f; break;                         // DC
                case 5: v = -1.0f; break;
                case 6: v = f % 97 == 0 ? nan : f % 97 == 50 ? inf : 0.5f * std::sin(0.05f * f); break;
                default: v = static_cast<float>(r.unit()) - 0.5f; break;
            }
        }
        e.run(block);
        frame += frames;
    }
}

void rateChanges(EffectDriver& e, Random& r) {
    const float rates[] = {8000, 11025, 16000, 22050, 32000, 48000, 88200, 96000, 176400, 192000, 44100};
    int change = 0;
    for (const float rate : rates) {
        // With suspend and without, in turn; the last one, back to 44.1 kHz, without.
        if (change++ % 2 == 0 && rate != kRate) e.resumeAt(rate);
        else e.setSampleRate(rate);
        for (int k = r.between(2, 6); k > 0; --k) e.run(tone(r.between(1, 2048), 0, static_cast<float>(r.unit())));
    }
}

void storms(EffectDriver& e, Random& r) {
    AEffect* effect = e.effect();
    for (int storm = 0; storm < 300; ++storm) {
        switch (r.between(0, 4)) {
            case 0:
                dispatch(effect, effMainsChanged, 0, 0);
                dispatch(effect, effMainsChanged, 0, 1);
                break;
            case 1: dispatch(effect, effMainsChanged, 0, 1); break;  // a second resume
            case 2:
                for (int k = 0; k < 3; ++k) {
                    dispatch(effect, effMainsChanged, 0, 0);
                    dispatch(effect, effMainsChanged, 0, 1);
                }
                break;
            case 3: zeroFrameBlock(e); break;
            default: break;
        }
        e.run(tone(r.between(1, 512), storm, 0.3f));
    }
}

void blockSizes(EffectDriver& e, Random& r) {
    dispatch(e.effect(), effSetBlockSize, 0, 512);
    for (int i = 0; i < 300; ++i) {
        e.run(tone(1 << r.between(0, 13), i));
        e.run(tone(r.between(1, 8192), i, 0.1f));
        for (const int frames : {1024, 752, 272}) e.run(tone(frames, i, 0.2f));
    }
}

// A second thread loads the saved state, reads it back and asks for texts,
// while this one processes.
void secondThread(EffectDriver& e, Random& r) {
    AEffect* effect = e.effect();
    const std::vector<std::uint8_t> saved = chunkOf(effect);
    std::atomic<bool> done{false};
    std::atomic<int> changedChunks{0};
    std::thread controls([&] {
        std::vector<std::uint8_t> copy = saved;
        for (int op = 0; op < 3000; ++op) {
            if (op % 10 == 0) {
                dispatch(effect, effSetChunk, 0, static_cast<VstIntPtr>(copy.size()), copy.data());
            } else if (op % 3 == 0) {
                if (chunkOf(effect) != saved) ++changedChunks;
            } else {
                char text[256] = {};
                dispatch(effect, effGetParamDisplay, op % morrowvane::kParameterCount, 0, text);
                dispatch(effect, effGetProgramName, 0, 0, text);
            }
        }
        done = true;
    });
    int blocks = 0;
    while (!done || blocks < 500) {
        e.run(tone(r.between(1, 512), blocks, static_cast<float>(r.unit())));
        ++blocks;
    }
    controls.join();
    if (changedChunks != 0) throw std::runtime_error(std::to_string(changedChunks) + " chunks read back differed");
}

struct Abuse {
    const char* name;
    void (*deal)(EffectDriver&, Random&);
};

void PrintTo(const Abuse& a, std::ostream* os) { *os << a.name; }

// Waits until the writer thread has emptied the event ring, so that the events
// of what follows find room in it: a "knobs" event for a "Grab Division" label
// the abuse never uses is pushed, and once the file shows it, everything
// before it is written too. A marker pushed into a full ring is lost, so it is
// pushed again, with the other label, until one arrives.
constexpr int kLastGrabLabel = 11;

bool fileShowsGrab(const std::string& path, int label) {
    for (const std::string& line : splitLines(readText(path))) {
        LogRow row;
        if (line.rfind("knobs,", 0) == 0 && parseRow(line, row) && row["grab_index"] == std::to_string(label))
            return true;
    }
    return false;
}

void letTheWriterCatchUp(EffectDriver& e, const std::string& path) {
    for (int attempt = 0; attempt < 60; ++attempt) {
        const int label = 4 + attempt % 2;
        e.setChoice(morrowvane::kGrabDivision, kLastGrabLabel, label);
        e.runSilence(1);
        bool shown = false;
        for (int poll = 0; poll < 1000 && !shown; ++poll) {
            shown = fileShowsGrab(path, label);
            if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (shown) return;
    }
}

class AfterAbuse : public ::testing::TestWithParam<Abuse> {};

TEST_P(AfterAbuse, ATakeIsStillHeardAndCapturedAndTheStateIsUntouched) {
    const Abuse& abuse = GetParam();
    TempFolder folder;
    const std::string log = logPathIn(folder.path());
    const ChildOutcome outcome = runInOwnProcess(folder.path().c_str(), [&](ChildReport& report) {
        LoadedPlugin plugin;
        report.check(plugin.loaded(), "cannot load the plug-in: " + plugin.error());
        if (!plugin.loaded()) return;
        EffectDriver e(plugin);
        AEffect* effect = e.effect();
        // Knobs away from their defaults, "Time" armed, so that loops are
        // captured and played through the abuse.
        e.setChoice(morrowvane::kTime, kLastTimeLabel, 3);
        effect->setParameter(effect, morrowvane::kPitch, 0.8f);
        effect->setParameter(effect, morrowvane::kGrain, 0.3f);
        effect->setParameter(effect, morrowvane::kLfo, 0.5f);
        effect->setParameter(effect, morrowvane::kGate, 0.5f);
        e.resumeAt(kRate);
        e.run(tone(512, 0));
        const std::vector<std::uint8_t> before = chunkOf(effect);
        Random random(0x5eed);
        try {
            abuse.deal(e, random);
        } catch (const std::exception& error) {
            report.check(false, error.what());
        }
        report.check(chunkOf(effect) == before, "the saved state changed through the abuse");

        letTheWriterCatchUp(e, log);
        e.everyOutputFinite = true;
        e.setChoice(morrowvane::kTime, kLastTimeLabel, 0);
        silence(e, static_cast<int>(2.5f * kRate));
        for (int frame = 0; frame < kToneFrames; frame += 441) e.run(tone(441, frame));
        // Armed after a take was heard: the capture happens at once and ends here.
        e.setChoice(morrowvane::kTime, kLastTimeLabel, kTimeOneBar);
        double loop = 0.0;
        for (int frame = 0; frame < kRate; frame += 512) {
            e.runSilence(512);
            for (std::size_t i = 0; i < e.left().size(); ++i) loop += std::fabs(e.left()[i]) + std::fabs(e.right()[i]);
        }
        report.check(e.everyOutputFinite, "an output sample is not finite after the abuse, with finite input");
        report.put("loop", std::to_string(loop));
        e.close();
    });
    EXPECT_EQ(outcome.ending, "") << "the child process did not run to its end";
    EXPECT_EQ(outcome.report.problems, "");
    EXPECT_GT(std::stod(outcome.report.get("loop").empty() ? "0" : outcome.report.get("loop")), 100.0)
        << "the captured tone does not play in the silence after it";

    const LogFile file = parseLog(readText(log));
    ASSERT_EQ(file.sessions.size(), 1u) << file.problems;
    const LogSession& session = file.sessions[0];
    EXPECT_EQ(session.closing.rfind("session_end,", 0), 0u);
    const LogRow* take = nullptr;
    const LogRow* capture = nullptr;
    for (const LogRow& row : session.events) {
        if (row["event"] == "new_take") take = &row;
        if (row["event"] == "captured") capture = &row;
    }
    ASSERT_NE(take, nullptr);
    ASSERT_NE(capture, nullptr);
    // The tone's first frame starts the take, and the capture holds the tone
    // up to the block that armed.
    EXPECT_EQ((*take)["take_start"], (*take)["frame"]) << take->line;
    EXPECT_EQ((*capture)["take_start"], (*take)["take_start"]) << capture->line;
    EXPECT_EQ(std::stoll((*capture)["frame"]) - std::stoll((*take)["frame"]), kToneFrames) << capture->line;
    EXPECT_EQ((*capture)["retained_frames"], std::to_string(kToneFrames)) << capture->line;
    EXPECT_GT(capture - take, 0) << "the last take was captured before it began";
}

INSTANTIATE_TEST_SUITE_P(Library, AfterAbuse,
                         ::testing::Values(Abuse{"GarbageInput", garbageInput}, Abuse{"RateChanges", rateChanges},
                                           Abuse{"SuspendResumeStorms", storms}, Abuse{"BlockSizes", blockSizes},
                                           Abuse{"StateAndTextsFromASecondThread", secondThread}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The writer thread at close ---------------------------------------------

int threadsRunning() {
    DIR* dir = ::opendir("/proc/self/task");
    int count = 0;
    if (dir == nullptr) return -1;
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    ::closedir(dir);
    return count;
}

// A joined thread can stay listed for a moment after the join returns (under
// qemu-user the guest's join returns before the emulator's own thread has
// left); a writer that was not stopped stays for good.
int threadsRunningOnceSettled(int expected) {
    int count = threadsRunning();
    for (int i = 0; i < 200 && count > expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        count = threadsRunning();
    }
    return count;
}

struct Closing {
    const char* name;
    bool writable;
    bool suspendFirst;
};

void PrintTo(const Closing& c, std::ostream* os) { *os << c.name; }

class ClosedAfterTheFirstBlock : public ::testing::TestWithParam<Closing> {};

// The diagnostics writer is stopped and joined by effClose, however early it
// comes and whether or not the log could be opened.
TEST_P(ClosedAfterTheFirstBlock, LeavesNoThreadRunning) {
    const Closing& c = GetParam();
    TempFolder folder;
    const std::string plainFile = folder.makeFile("plain-file", "not a folder\n");
    const std::string setting = c.writable ? folder.path() : plainFile + "/logs";
    const ChildOutcome outcome = runInOwnProcess(setting.c_str(), [&](ChildReport& report) {
        LoadedPlugin plugin;
        report.check(plugin.loaded(), "cannot load the plug-in: " + plugin.error());
        if (!plugin.loaded()) return;
        // A first effect starts whatever stays for the whole process (such as
        // an instrumented runtime's own thread); the count starts after it.
        const int atStart = threadsRunning();
        {
            EffectDriver warmUp(plugin);
            warmUp.resumeAt(kRate);
            warmUp.run(tone(256, 0));
            warmUp.close();
        }
        const int before = threadsRunningOnceSettled(atStart);
        for (int round = 0; round < 5; ++round) {
            EffectDriver e(plugin);
            e.resumeAt(kRate);
            e.run(tone(256, 0));
            if (c.writable) report.check(threadsRunning() > before, "no writer thread runs after the first block");
            if (c.suspendFirst) dispatch(e.effect(), effMainsChanged, 0, 0);
            e.close();
            report.check(threadsRunningOnceSettled(before) == before, "a thread still runs after effClose returned");
        }
    });
    EXPECT_EQ(outcome.ending, "");
    EXPECT_EQ(outcome.report.problems, "");
}

INSTANTIATE_TEST_SUITE_P(Library, ClosedAfterTheFirstBlock,
                         ::testing::Values(Closing{"WritableWithSuspend", true, true},
                                           Closing{"WritableWithoutSuspend", true, false},
                                           Closing{"UnwritableWithoutSuspend", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
