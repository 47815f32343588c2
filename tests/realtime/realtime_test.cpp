// The audio thread never allocates, locks, sleeps or touches a file once the
// effect is prepared. Every scenario runs a session whose audio-thread calls
// are real-time regions of the RealtimeSanitizer runtime: one forbidden call
// anywhere below them ends the test's process with a report naming it.
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "realtime/realtime_session.h"

namespace {

using realtime::RealtimeRegion;
using realtime::Session;
using realtime::Signal;

// Host parameter indices and the normalised values of a few labels.
constexpr int kHostSlot = 0, kTime = 1, kGate = 2, kPitch = 4, kGrain = 5, kLfo = 6, kGrab = 7;
float timeLabel(int i) { return static_cast<float>(i) / 12.0f; }
float grabLabel(int i) { return static_cast<float>(i) / 11.0f; }
float gateLabel(int i) { return static_cast<float>(i) / 4.0f; }

// Block sizes hosts use, odd ones, and random ones up to the largest.
class BlockSizes {
public:
    explicit BlockSizes(std::uint32_t seed) : state_(seed) {}
    std::int32_t next() {
        static constexpr std::int32_t kTypical[] = {1, 2, 3, 17, 64, 127, 128, 256, 272, 512, 752,
                                                    1024, 2048, 4096, 8192};
        state_ = state_ * 1664525u + 1013904223u;
        const std::uint32_t r = state_ >> 8;
        if (r % 3 != 0) return kTypical[r % std::size(kTypical)];
        return static_cast<std::int32_t>(1 + (r >> 4) % Session::kMaxFrames);
    }
    float unit() {
        state_ = state_ * 1664525u + 1013904223u;
        return static_cast<float>(state_ >> 8) / 16777216.0f;
    }

private:
    std::uint32_t state_;
};

void blocks(Session& s, int count, std::int32_t frames, Signal signal = Signal::Phrases) {
    for (int i = 0; i < count; ++i) s.process(frames, signal);
}

// Frames worth `seconds` at 44.1 kHz in blocks of `frames`.
int blocksFor(double seconds, std::int32_t frames) { return static_cast<int>(seconds * 44100.0 / frames) + 1; }

// Arms a capture on a phrase, lets the loop play, resizes it, opens the cue
// menu and picks a cue length, re-arms and releases.
void captureCycle(Session& s, std::int32_t frames) {
    blocks(s, blocksFor(2.5, frames), frames);
    s.setParameter(kTime, timeLabel(5));
    blocks(s, blocksFor(3.0, frames), frames);
    s.setParameter(kGrab, grabLabel(4));
    blocks(s, blocksFor(0.5, frames), frames);
    s.setParameter(kGrab, grabLabel(11));
    blocks(s, 4, frames);
    s.setParameter(kGrab, grabLabel(5));
    blocks(s, blocksFor(4.0, frames), frames);
    s.setParameter(kTime, timeLabel(0));
    blocks(s, blocksFor(0.2, frames), frames);
    s.setParameter(kTime, timeLabel(3));
    blocks(s, blocksFor(1.0, frames), frames);
    s.setParameter(kTime, timeLabel(0));
    blocks(s, blocksFor(0.5, frames), frames);
}

void standardStart(Session& s, float rate = 44100.0f, std::int32_t frames = 512) {
    s.setSampleRate(rate);
    s.setBlockSize(frames);
    s.resume();
}

struct Scenario {
    const char* name;
    void (*run)(Session&);
    int preparingBlocks;  // blocks the session had to leave unmarked
};

const Scenario kScenarios[] = {
    {"FirstBlockWithoutResumePrepares",
     [](Session& s) {
         blocks(s, 400, 128);
         captureCycle(s, 128);
     },
     1},
    {"RandomBlockSizesUpTo8192AfterAnnouncing512",
     [](Session& s) {
         standardStart(s);
         BlockSizes sizes(7);
         s.setParameter(kTime, timeLabel(6));
         for (int i = 0; i < 1500; ++i) s.process(sizes.next());
         s.setParameter(kPitch, 0.9f);
         s.setParameter(kGrain, 1.0f);
         s.setParameter(kLfo, 1.0f);
         s.setParameter(kGate, gateLabel(4));
         for (int i = 0; i < 500; ++i) s.process(sizes.next());
     },
     0},
    {"RateChangesWithSuspendAndResume",
     [](Session& s) {
         for (const float rate : {8000.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f, 11025.0f}) {
             s.suspend();
             s.setSampleRate(rate);
             s.setBlockSize(256);
             s.resume();
             captureCycle(s, 256);
         }
     },
     0},
    {"RateChangesWhileResumedPrepareInTheNextBlock",
     [](Session& s) {
         standardStart(s);
         blocks(s, 100, 512);
         for (const float rate : {48000.0f, 8000.0f, 192000.0f, 44100.0f}) {
             s.setSampleRate(rate);
             blocks(s, 200, 512);
         }
         s.setBlockSize(1024);
         blocks(s, 100, 1024);
     },
     5},
    {"WhatRealHostsSend",
     [](Session& s) {
         s.suspend();  // to an effect never resumed, with nothing set
         s.setSampleRate(48000.0f);
         s.setBlockSize(1024);
         testing_host::dispatch(s.effect(), effOpen);
         s.setSampleRate(48000.0f);
         s.setBlockSize(1024);
         s.resume();
         s.resume();  // twice on reopening a project
         s.process(0);
         for (int i = 0; i < 300; ++i) s.process(i % 7 == 3 ? 752 : i % 7 == 5 ? 272 : 1024);
         for (int i = 0; i < 3; ++i) {
             s.suspend();
             s.resume();
         }
         for (int i = 0; i < 50; ++i) {
             s.resume();
             s.process(1024);
             s.suspend();
             s.suspend();
             s.resume();
             s.resume();
         }
         s.saveAndLoadState();  // while resumed
         blocks(s, 50, 1024);
     },
     0},
    {"ProgramsAndChunksBetweenBlocks",
     [](Session& s) {
         standardStart(s);
         std::ifstream file(MORROWVANE_SOURCE_DIR "/tests/data/state-v2.chunk", std::ios::binary);
         const std::vector<std::uint8_t> saved((std::istreambuf_iterator<char>(file)),
                                               std::istreambuf_iterator<char>());
         ASSERT_FALSE(saved.empty());
         const std::vector<std::uint8_t> cut(saved.begin(), saved.begin() + 40);
         for (int round = 0; round < 40; ++round) {
             s.setProgram(round % 3);
             blocks(s, 30, 512);
             s.saveAndLoadState();
             blocks(s, 5, 512);
             s.loadState(round % 2 == 0 ? saved : cut);
             s.queryTexts();
             blocks(s, 30, 512);
         }
     },
     0},
    {"AutomationOnEveryBlock",
     [](Session& s) {
         standardStart(s, 48000.0f, 256);
         BlockSizes random(11);
         for (int i = 0; i < 3000; ++i) {
             const int index = static_cast<int>(random.unit() * 8.0f);
             s.setParameter(index, random.unit());
             if (i % 50 == 0) s.setParameter(kTime, timeLabel(i % 13));
             if (i % 70 == 0) s.setParameter(kGrab, grabLabel(i % 12));
             s.process(256);
         }
     },
     0},
    {"MidiBeforeEveryBlock",
     [](Session& s) {
         standardStart(s);
         for (int i = 0; i < 300; ++i) {
             s.sendMidi(i % 5 == 0 ? 1500 : i % 40, 100);
             s.process(i % 2 == 0 ? 512 : 3);
         }
     },
     0},
    {"HostileInput",
     [](Session& s) {
         standardStart(s);
         s.setParameter(kTime, timeLabel(4));
         for (const Signal signal : {Signal::NonFinite, Signal::Denormals, Signal::Square, Signal::Dc,
                                     Signal::Silence, Signal::Phrases}) {
             blocks(s, blocksFor(8.0, 512), 512, signal);
             s.setParameter(kTime, timeLabel(0));
             blocks(s, 20, 512, signal);
             s.setParameter(kTime, timeLabel(7));
         }
     },
     0},
    {"TimeInformationOfEveryKind",
     [](Session& s) {
         standardStart(s);
         s.setTimeAnswered(false);
         captureCycle(s, 512);
         s.setTimeAnswered(true);
         s.timeInfo().flags = kVstTransportPlaying;  // no tempo, no position
         captureCycle(s, 512);
         s.timeInfo().flags = kVstTransportPlaying | kVstTransportCycleActive | kVstTempoValid |
                              kVstPpqPosValid | kVstCyclePosValid | kVstTimeSigValid | kVstBarsValid;
         for (const double tempo : {1.0, 30.0, 87.5, 300.0, 999.0, 1e300, -5.0}) {
             s.timeInfo().tempo = tempo;
             s.timeInfo().cycleStartPos = 4.0;
             s.timeInfo().cycleEndPos = tempo;
             blocks(s, 60, 512);
         }
         s.timeInfo().tempo = 120.0;
     },
     0},
    {"InPlaceAndAbsentChannels",
     [](Session& s) {
         standardStart(s);
         for (int i = 0; i < 400; ++i) s.process(512, Signal::Phrases, true);
         s.setParameter(kTime, timeLabel(5));
         for (int i = 0; i < 400; ++i) {
             s.process(512, Signal::Phrases, i % 2 == 0);
             if (i % 10 == 0) s.processWithoutChannels(512);
         }
     },
     0},
    {"BlocksFromAThreadThatDidNotCreateTheEffect",
     [](Session& s) {
         standardStart(s, 44100.0f, 64);
         std::thread audio([&] {
             for (int i = 0; i < 9999; ++i) {
                 if (i == 3000) s.setParameter(kTime, timeLabel(5));
                 if (i == 6000) s.setParameter(kTime, timeLabel(0));
                 s.process(64);
             }
         });
         audio.join();
     },
     0},
    {"Parameter0FlippedOnEveryPrepare",
     [](Session& s) {
         for (int round = 0; round < 12; ++round) {
             s.setSampleRate(round % 2 == 0 ? 44100.0f : 48000.0f);
             s.setBlockSize(round % 3 == 0 ? 0 : 256);
             s.setParameter(kHostSlot, 0.0f);
             s.setParameter(kHostSlot, 1.0f);
             s.setParameter(kHostSlot, round % 2 == 0 ? 0.0f : 1.0f);
             if (round % 2 == 0) s.resume();
             blocks(s, 80, 256);
         }
     },
     6},
};

class RealtimeSafety : public ::testing::TestWithParam<Scenario> {};

TEST_P(RealtimeSafety, NoForbiddenCallOnTheAudioThread) {
    const testing_host::LoadedPlugin library;
    ASSERT_TRUE(library.loaded()) << library.error();
    {
        Session session(library);
        ASSERT_NE(session.effect(), nullptr);
        GetParam().run(session);
        EXPECT_EQ(session.preparingBlocks(), GetParam().preparingBlocks)
            << "only a block that prepares may go unmarked";
        EXPECT_GT(session.markedBlocks(), 100);
        EXPECT_TRUE(session.outputFinite()) << "output finite whenever the input is";
        std::printf("%lld marked blocks, %lld preparing blocks left unmarked\n",
                    static_cast<long long>(session.markedBlocks()),
                    static_cast<long long>(session.preparingBlocks()));
    }
    // The log really ran: closing the effect wrote its file, where it can be written.
    const char* folder = getenv("ZRN_PLUGIN_FOLDER");
    ASSERT_NE(folder, nullptr);
    if (access(folder, W_OK) == 0) {
        EXPECT_TRUE(std::filesystem::exists(std::string(folder) + "/morrowvane-debug.log"));
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, RealtimeSafety, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

// The checker itself: a forbidden call inside a marked region must end the
// process with a report, whether the host makes it or the plug-in's own call
// into the host does while it processes.
struct Fault {
    const char* name;
    void (*act)();
    const char* reported;
};

std::mutex hostLock;
std::vector<int>* volatile kept = nullptr;

// Out of line and kept, so that the compiler cannot drop the allocation.
__attribute__((noinline)) void allocate() {
    kept = new std::vector<int>(100);
    delete kept;
}

// A file name in this process's own log folder, set before any test runs:
// building it inside the region would allocate first.
char faultFile[4096] = "";

const Fault kFaults[] = {
    {"Allocation", &allocate, "malloc"},
    {"Lock", [] { const std::lock_guard<std::mutex> hold(hostLock); }, "pthread_mutex_lock"},
    {"FileAccess", [] {
         if (std::FILE* file = std::fopen(faultFile, "r")) std::fclose(file);
     }, "fopen"},
};

// What the runtime does not watch, the executable's stand-ins do.
char formatted[32];
const Fault kUnwatchedFaults[] = {
    {"TextFormatting", [] { std::snprintf(formatted, sizeof formatted, "%d", 42); }, "snprintf"},
    {"SystemCall", [] { (void)!write(-1, formatted, 0); }, "write"},
    {"Yield", [] { sched_yield(); }, "sched_yield"},
};

class RealtimeChecker : public ::testing::TestWithParam<Fault> {
protected:
    // The runtime's words, or the stand-ins'.
    static std::string reportOf(const char* function) {
        return std::string("Real-time violation: (intercepted call to real-time unsafe function|forbidden call to) `") +
               function + "`";
    }
};

TEST_P(RealtimeChecker, ReportsAForbiddenCallInAMarkedRegion) {
    const std::string report = reportOf(GetParam().reported);
    EXPECT_DEATH(
        {
            const RealtimeRegion marked;
            GetParam().act();
        },
        report);
}

TEST_P(RealtimeChecker, ReportsAForbiddenCallTheHostMakesWhileThePluginProcesses) {
    const std::string report = reportOf(GetParam().reported);
    const testing_host::LoadedPlugin library;
    ASSERT_TRUE(library.loaded()) << library.error();
    Session session(library);
    standardStart(session);
    session.process(512);
    ASSERT_EQ(session.markedBlocks(), 1) << "without the fault the block is clean";
    session.timeRequestHook = GetParam().act;
    EXPECT_DEATH(session.process(512), report);
}

// The library's own calls reach the runtime and the stand-ins too, although
// its C++ runtime is linked in privately: saving state allocates the chunk, a
// display text is formatted, and the block that prepares allocates the rings,
// which is why it goes unmarked.
TEST(RealtimeCheckerInsideThePlugin, ReportsTheLibrarysOwnForbiddenCalls) {
    const testing_host::LoadedPlugin library;
    ASSERT_TRUE(library.loaded()) << library.error();
    const std::string report = "Real-time violation: intercepted call to real-time unsafe function";
    Session session(library);
    EXPECT_DEATH(
        {
            void* data = nullptr;
            const RealtimeRegion marked;
            testing_host::dispatch(session.effect(), effGetChunk, 0, 0, &data);
        },
        report + " `malloc`");
    EXPECT_DEATH(
        {
            char text[64];
            const RealtimeRegion marked;
            testing_host::dispatch(session.effect(), effGetParamDisplay, 0, 0, text);
        },
        "Real-time violation: forbidden call to `snprintf`");
    float left[64] = {}, right[64] = {};
    float* channels[2] = {left, right};
    EXPECT_DEATH(
        {
            const RealtimeRegion marked;
            session.effect()->processReplacing(session.effect(), channels, channels, 64);
        },
        report);
}

INSTANTIATE_TEST_SUITE_P(Faults, RealtimeChecker, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(UnwatchedFaults, RealtimeChecker, ::testing::ValuesIn(kUnwatchedFaults),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// Diagnostics on: the log writer starts at the first preparation and the
// audio thread fills its ring. A folder given by the caller (an unwritable one,
// say) is kept.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The writer thread may be running; a death test must not fork around it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string folder;
    if (getenv("ZRN_PLUGIN_FOLDER") == nullptr) {
        std::string pattern = (std::filesystem::temp_directory_path() / "morrowvane-rt-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) folder = pattern;
        if (!folder.empty()) setenv("ZRN_PLUGIN_FOLDER", folder.c_str(), 1);
    }
    const char* logFolder = getenv("ZRN_PLUGIN_FOLDER");
    std::snprintf(faultFile, sizeof faultFile, "%s/opened-by-a-fault",
                  logFolder != nullptr ? logFolder : "/proc/self/no-log-here");
    const int result = RUN_ALL_TESTS();
    if (!folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    return result;
}
