// A host that processes on one thread while another automates, selects
// programs, loads and saves state and asks for display texts, as real hosts
// do. The ThreadSanitizer build runs the same test and fails on any data race;
// every build checks that the output stays finite and that processing never
// alters saved state.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "support/loaded_plugin.h"
#include "support/recording_host.h"
#include "support/scenario.h"

using namespace testing_host;

namespace {

constexpr std::int32_t kFrames = 256;
constexpr int kBlocks = 1500;

// One thing the control thread does, over and over; `round` counts its calls.
struct ControlAction {
    const char* name;
    void (*act)(AEffect* e, int round, std::vector<std::uint8_t>& saved);
};

const ControlAction kActions[] = {
    {"ParameterSets",
     [](AEffect* e, int round, std::vector<std::uint8_t>&) {
         e->setParameter(e, round % e->numParams, static_cast<float>(round % 17) / 16.0f);
         // Time on a division and back to Release, so that loops are captured and released.
         e->setParameter(e, 1, round % 40 < 20 ? 5.0f / 12.0f : 0.0f);
     }},
    {"ProgramSelections",
     [](AEffect* e, int round, std::vector<std::uint8_t>&) { dispatch(e, effSetProgram, 0, round % 3); }},
    {"ChunkLoads",
     [](AEffect* e, int round, std::vector<std::uint8_t>& saved) {
         if (round % 5 == 0) saved = chunkOf(e);
         dispatch(e, effSetChunk, 0, static_cast<VstIntPtr>(saved.size()), saved.data());
     }},
    {"ChunkSaves", [](AEffect* e, int, std::vector<std::uint8_t>&) { (void)chunkOf(e); }},
    {"DisplayTexts",
     [](AEffect* e, int round, std::vector<std::uint8_t>&) {
         char text[64];
         dispatch(e, effGetParamDisplay, round % e->numParams, 0, text);
         dispatch(e, effGetProgramName, 0, 0, text);
         (void)e->getParameter(e, round % e->numParams);
     }},
    {"Everything",
     [](AEffect* e, int round, std::vector<std::uint8_t>& saved) {
         switch (round % 4) {
             case 0: e->setParameter(e, 1 + round % 7, static_cast<float>(round % 13) / 12.0f); break;
             case 1: dispatch(e, effSetProgram, 0, (round / 4) % 3); break;
             case 2: saved = chunkOf(e); break;
             default: dispatch(e, effSetChunk, 0, static_cast<VstIntPtr>(saved.size()), saved.data()); break;
         }
     }},
};

class ThreadedHost : public ::testing::TestWithParam<ControlAction> {
protected:
    void SetUp() override { ASSERT_TRUE(plugin.loaded()) << plugin.error(); }
    LoadedPlugin plugin;
};

TEST_P(ThreadedHost, ControlThreadWhileBlocksAreProcessed) {
    VstTimeInfo time{};
    time.tempo = 128.0;
    time.sampleRate = 44100.0;
    time.flags = kVstTransportPlaying | kVstTempoValid;
    RecordingHost host;
    host.timeInfo = &time;
    AEffect* e = plugin.create(RecordingHost::callback());
    ASSERT_NE(e, nullptr);
    dispatch(e, effSetSampleRate, 0, 0, nullptr, 44100.0f);
    dispatch(e, effSetBlockSize, 0, kFrames);
    dispatch(e, effMainsChanged, 0, 1);

    std::vector<float> in[2], out[2];
    for (auto& c : in) c.resize(kFrames);
    for (auto& c : out) c.resize(kFrames);
    std::atomic<bool> done{false};
    bool finite = true;
    std::thread audio([&] {
        std::int64_t frame = 0;
        float* ins[2] = {in[0].data(), in[1].data()};
        float* outs[2] = {out[0].data(), out[1].data()};
        for (int b = 0; b < kBlocks; ++b) {
            for (int c = 0; c < 2; ++c)
                for (std::int32_t i = 0; i < kFrames; ++i) in[c][i] = scenarioInput(frame + i, 44100.0, c);
            e->processReplacing(e, ins, outs, kFrames);
            for (int c = 0; c < 2; ++c)
                for (std::int32_t i = 0; i < kFrames; ++i) finite = finite && std::isfinite(out[c][i]);
            frame += kFrames;
        }
        done.store(true);
    });
    std::vector<std::uint8_t> saved = chunkOf(e);
    int rounds = 0;
    while (!done.load()) GetParam().act(e, rounds++, saved);
    audio.join();

    EXPECT_TRUE(finite) << "every output sample finite";
    EXPECT_GT(rounds, 0);

    // Processing reads the state and never writes it.
    const std::vector<std::uint8_t> before = chunkOf(e);
    float* ins[2] = {in[0].data(), in[1].data()};
    float* outs[2] = {out[0].data(), out[1].data()};
    for (int b = 0; b < 200; ++b) e->processReplacing(e, ins, outs, kFrames);
    EXPECT_EQ(chunkOf(e), before) << "blocks changed the saved state";
    closeEffect(e);
}

INSTANTIATE_TEST_SUITE_P(Actions, ThreadedHost, ::testing::ValuesIn(kActions),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
