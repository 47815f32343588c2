// Hosts save state for undo and autosave on worker threads while the user
// saves, loads presets and automates on others. Every saver must get a whole
// chunk of its own that no other thread's request touches until the saver asks
// again. Fresh instances each round, so that the first, allocating request of
// every thread races too. The sanitizer builds run the same test and fail on
// any race or heap fault.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "support/loaded_plugin.h"
#include "support/recording_host.h"

using namespace testing_host;

namespace {

constexpr int kSavers = 3;
constexpr int kRounds = 200;
constexpr int kSavesPerRound = 20;
constexpr int kChangesPerRound = 60;

// Anything but the parameter values must match a fresh instance's chunk byte
// for byte: header, id lengths and ids, the empty effect block.
bool sameLayout(const std::vector<std::uint8_t>& chunk, const std::vector<std::uint8_t>& fresh) {
    if (chunk.size() != fresh.size() || chunk.size() < 16) return false;
    if (std::memcmp(chunk.data(), fresh.data(), 12) != 0) return false;
    std::size_t p = 12;
    for (std::uint32_t entry = 0; entry < fresh[8]; ++entry) {
        const std::size_t idEnd = p + 1 + fresh[p];
        if (idEnd + 8 > fresh.size()) return false;
        if (std::memcmp(chunk.data() + p, fresh.data() + p, idEnd - p) != 0) return false;
        p = idEnd + 8;
    }
    return p + 4 == chunk.size() && std::memcmp(chunk.data() + p, fresh.data() + p, 4) == 0;
}

// Program changes, parameter sets and chunk loads, so that every save sees
// values move under it.
void change(AEffect* e, int round, const std::vector<std::uint8_t>& preset) {
    switch (round % 3) {
        case 0: e->setParameter(e, round % e->numParams, static_cast<float>(round % 11) / 10.0f); break;
        case 1: dispatch(e, effSetProgram, 0, round % 3); break;
        default:
            dispatch(e, effSetChunk, 0, static_cast<VstIntPtr>(preset.size()),
                     const_cast<std::uint8_t*>(preset.data()));
            break;
    }
}

std::vector<std::uint8_t> stateOfProgram(AEffect* e, int program) {
    dispatch(e, effSetProgram, 0, program);
    return chunkOf(e);
}

class ConcurrentState : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(plugin.loaded()) << plugin.error(); }
    LoadedPlugin plugin;
    RecordingHost host;
};

TEST_F(ConcurrentState, EverySaverKeepsAWholeChunkOfItsOwnUntilItAsksAgain) {
    AEffect* probe = plugin.create(RecordingHost::callback());
    ASSERT_NE(probe, nullptr);
    const std::vector<std::uint8_t> fresh = chunkOf(probe);
    const std::vector<std::uint8_t> preset = stateOfProgram(probe, 2);
    closeEffect(probe);
    ASSERT_FALSE(fresh.empty());

    std::atomic<AEffect*> current{nullptr};
    std::barrier sync(kSavers + 2);
    std::atomic<int> broken{0};
    std::atomic<int> moved{0};

    auto saver = [&] {
        std::vector<std::uint8_t> copy;
        for (int round = 0; round < kRounds; ++round) {
            sync.arrive_and_wait();
            AEffect* e = current.load();
            for (int save = 0; save < kSavesPerRound; ++save) {
                void* data = nullptr;
                const VstIntPtr size = dispatch(e, effGetChunk, 0, 0, &data);
                if (size <= 0 || data == nullptr) {
                    ++broken;
                    continue;
                }
                const auto* bytes = static_cast<const std::uint8_t*>(data);
                copy.assign(bytes, bytes + size);
                if (!sameLayout(copy, fresh)) ++broken;
                std::this_thread::yield();
                if (std::memcmp(bytes, copy.data(), copy.size()) != 0) ++moved;
            }
            sync.arrive_and_wait();
        }
    };
    auto changer = [&] {
        for (int round = 0; round < kRounds; ++round) {
            sync.arrive_and_wait();
            AEffect* e = current.load();
            for (int i = 0; i < kChangesPerRound; ++i) change(e, round * kChangesPerRound + i, preset);
            sync.arrive_and_wait();
        }
    };

    std::vector<std::thread> threads;
    for (int i = 0; i < kSavers; ++i) threads.emplace_back(saver);
    threads.emplace_back(changer);
    for (int round = 0; round < kRounds; ++round) {
        current.store(plugin.create(RecordingHost::callback()));
        sync.arrive_and_wait();
        sync.arrive_and_wait();
        closeEffect(current.load());
    }
    for (std::thread& t : threads) t.join();

    EXPECT_EQ(broken.load(), 0) << "requests that gave no chunk or a malformed one";
    EXPECT_EQ(moved.load(), 0) << "chunks changed under their saver before it asked again";
}

// Program selections and chunk loads write every value one after another; a
// save made meanwhile holds the state before or after, never a mix of both.
TEST_F(ConcurrentState, ASaveBesideLoadsHoldsOneWholeState) {
    AEffect* e = plugin.create(RecordingHost::callback());
    ASSERT_NE(e, nullptr);
    const std::vector<std::uint8_t> second = stateOfProgram(e, 2);
    const std::vector<std::uint8_t> first = stateOfProgram(e, 0);
    ASSERT_NE(first, second);

    std::atomic<bool> done{false};
    std::atomic<int> mixed{0};
    std::atomic<int> saves{0};
    std::vector<std::thread> savers;
    for (int i = 0; i < kSavers; ++i) {
        savers.emplace_back([&] {
            while (!done.load()) {
                const std::vector<std::uint8_t> chunk = chunkOf(e);
                if (chunk != first && chunk != second) ++mixed;
                ++saves;
            }
        });
    }
    for (int round = 0; round < 3000 || saves.load() < 3000; ++round) {
        switch (round % 4) {
            case 0: dispatch(e, effSetProgram, 0, 2); break;
            case 1: dispatch(e, effSetProgram, 0, 0); break;
            case 2: dispatch(e, effSetChunk, 0, static_cast<VstIntPtr>(second.size()), const_cast<std::uint8_t*>(second.data())); break;
            default: dispatch(e, effSetChunk, 0, static_cast<VstIntPtr>(first.size()), const_cast<std::uint8_t*>(first.data())); break;
        }
        std::this_thread::yield();  // a host's loads have gaps; a save fits in one
    }
    done.store(true);
    for (std::thread& t : savers) t.join();
    EXPECT_EQ(mixed.load(), 0) << "saves that mixed two states";
    closeEffect(e);
}

}  // namespace
