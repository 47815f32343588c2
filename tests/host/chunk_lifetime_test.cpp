// How long the saved-state bytes handed to a thread stay as they were, as a
// host that saves on threads of its own sees it: a thread's bytes stay until
// it asks again, also after it has ended, until four more threads that saved
// have ended after it; and threads that come and go leave no buffers behind,
// whatever ids the system gives them. C library threads reuse the id of a
// thread that has ended; a thread on a stack that the host placed has an id
// derived from where the stack lies.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtimes' count; GCC ships no header that declares it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include "support/loaded_plugin.h"
#include "support/recording_host.h"

using namespace testing_host;

namespace {

#ifndef MORROWVANE_DISTINCT_THREADS
#define MORROWVANE_DISTINCT_THREADS 100000
#endif

constexpr int kKeptAfterEnd = 4;
// Room for ThreadSanitizer, which keeps its own thread state on the stack.
constexpr std::size_t kStackBytes = 1024 * 1024;

// Bytes the process has allocated and not freed, the library's included.
std::size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// One region for the host-placed stacks; a thread runs on
// [base + offset, base + offset + kStackBytes), and only one at a time.
class StackRegion {
public:
    explicit StackRegion(std::size_t offsets) : size_(kStackBytes + offsets) {
        void* at = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        base_ = at == MAP_FAILED ? nullptr : static_cast<char*>(at);
    }
    ~StackRegion() {
        if (base_ != nullptr) munmap(base_, size_);
    }
    StackRegion(const StackRegion&) = delete;
    StackRegion& operator=(const StackRegion&) = delete;
    char* at(std::size_t offset) const { return base_ + offset; }
    bool mapped() const { return base_ != nullptr; }

private:
    std::size_t size_;
    char* base_;
};

// Runs `body` on a new thread whose stack lies at `stack` (null: the C
// library's own) and waits for the thread to end; its id.
pthread_t runThread(const std::function<void()>& body, char* stack) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (stack != nullptr) pthread_attr_setstack(&attr, stack, kStackBytes);
    struct Call {
        const std::function<void()>* body;
        pthread_t self;
    } call{&body, {}};
    pthread_t thread;
    const int created = pthread_create(
        &thread, &attr,
        [](void* arg) -> void* {
            auto* c = static_cast<Call*>(arg);
            c->self = pthread_self();
            (*c->body)();
            return nullptr;
        },
        &call);
    pthread_attr_destroy(&attr);
    if (created != 0) {
        ADD_FAILURE() << "pthread_create: " << created;
        return {};
    }
    pthread_join(thread, nullptr);
    return call.self;
}

// The bytes a save handed out and a copy of them as handed.
struct Save {
    const std::uint8_t* data = nullptr;
    std::vector<std::uint8_t> copy;
    bool intact() const { return data != nullptr && std::memcmp(data, copy.data(), copy.size()) == 0; }
};

Save saveOn(AEffect* e) {
    Save save;
    void* data = nullptr;
    const VstIntPtr size = dispatch(e, effGetChunk, 0, 0, &data);
    if (size <= 0 || data == nullptr) return save;
    save.data = static_cast<const std::uint8_t*>(data);
    save.copy.assign(save.data, save.data + size);
    return save;
}

// A state of its own for every round: the first parameter steps through 1000 values.
void stateOfRound(AEffect* e, int round) { e->setParameter(e, 0, static_cast<float>(round % 1000) / 999.0f); }

class ChunkLifetime : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(plugin.loaded()) << plugin.error();
        effect = plugin.create(RecordingHost::callback());
        ASSERT_NE(effect, nullptr);
    }
    void TearDown() override {
        if (effect != nullptr) closeEffect(effect);
    }
    LoadedPlugin plugin;
    RecordingHost host;
    AEffect* effect = nullptr;
};

enum class Stacks { System, OneForAll };

class HandedOnChunks : public ChunkLifetime, public ::testing::WithParamInterface<Stacks> {};

// Each round a new thread saves, hands its bytes to this thread and ends;
// the bytes of the last five savers must still be as each was handed.
TEST_P(HandedOnChunks, StayWithTheirThreadAfterItEndsWhateverIdComesNext) {
    constexpr int kRounds = 1000;
    const StackRegion region(0);
    ASSERT_TRUE(region.mapped());
    char* stack = GetParam() == Stacks::OneForAll ? region.at(0) : nullptr;
    std::deque<Save> handed;
    int rewritten = 0;
    int recycledIds = 0;
    pthread_t previous{};
    for (int round = 0; round < kRounds; ++round) {
        stateOfRound(effect, round);
        Save save;
        const pthread_t id = runThread([&] { save = saveOn(effect); }, stack);
        ASSERT_NE(save.data, nullptr) << "round " << round;
        if (round > 0 && pthread_equal(id, previous)) ++recycledIds;
        previous = id;
        handed.push_back(std::move(save));
        if (handed.size() > kKeptAfterEnd + 1) handed.pop_front();
        for (const Save& s : handed) {
            if (!s.intact()) {
                ++rewritten;
                break;
            }
        }
    }
    EXPECT_EQ(rewritten, 0) << "rounds in which an ended saver's bytes held another state";
    if (GetParam() == Stacks::OneForAll) {
        EXPECT_EQ(recycledIds, kRounds - 1);
    }
    RecordProperty("recycled_ids", recycledIds);
}

INSTANTIATE_TEST_SUITE_P(Stacks, HandedOnChunks, ::testing::Values(Stacks::System, Stacks::OneForAll),
                         [](const auto& info) { return info.param == Stacks::System ? "System" : "OneForAll"; });

// A thread that is still alive keeps its bytes however many threads save and
// end meanwhile, also when one of them gets the id of an ended one.
TEST_F(ChunkLifetime, ALiveThreadKeepsItsBytesWhileOthersComeAndGo) {
    std::atomic<int> phase{0};
    Save kept;
    std::thread keeper([&] {
        kept = saveOn(effect);
        phase.store(1);
        while (phase.load() != 2) std::this_thread::yield();
    });
    while (phase.load() != 1) std::this_thread::yield();
    for (int round = 1; round <= 200; ++round) {
        stateOfRound(effect, round);
        runThread([&] { (void)saveOn(effect); }, nullptr);
    }
    EXPECT_TRUE(kept.intact());
    phase.store(2);
    keeper.join();
}

// A host whose threads each run on a stack it placed: no id ever comes back.
// After 100 000 of them (10 000 instrumented, 2 000 emulated) have saved once and
// ended, the library holds what it held after the first few, and the next
// save is as quick as then.
TEST_F(ChunkLifetime, ThreadsThatComeAndGoLeaveNoBuffersBehind) {
    constexpr int kThreads = MORROWVANE_DISTINCT_THREADS;
    constexpr int kWarmUp = 64;
    constexpr std::size_t kStep = 64;
    const StackRegion region(kStep * kThreads);
    ASSERT_TRUE(region.mapped());
    // The host's own thread saved first, so its buffer is the oldest one.
    ASSERT_NE(saveOn(effect).data, nullptr);
    std::deque<Save> handed;
    std::size_t heapAfterWarmUp = 0;
    int rewritten = 0;
    int repeatedIds = 0;
    pthread_t previous{};
    for (int i = 0; i < kThreads; ++i) {
        if (i == kWarmUp) heapAfterWarmUp = heapInUse();
        stateOfRound(effect, i);
        Save save;
        const pthread_t id = runThread([&] { save = saveOn(effect); }, region.at(kStep * i));
        if (i > 0 && pthread_equal(id, previous)) ++repeatedIds;
        previous = id;
        if (i < kWarmUp) continue;
        handed.push_back(std::move(save));
        if (handed.size() > kKeptAfterEnd + 1) handed.pop_front();
        for (const Save& s : handed) rewritten += s.intact() ? 0 : 1;
    }
    handed.clear();
    const Save last = saveOn(effect);
    ASSERT_NE(last.data, nullptr);
    const std::size_t heapAfter = heapInUse();
    const auto grown = static_cast<long long>(heapAfter) - static_cast<long long>(heapAfterWarmUp);

    constexpr int kSaves = 1000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kSaves; ++i) (void)saveOn(effect);
    const double saveMicroseconds =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / kSaves;
    // Printed for the record, not checked: the held bytes bound the work of a save.
    std::printf("heap grown by %lld bytes over %d threads; a save then took %.2f us\n", grown,
                kThreads - kWarmUp, saveMicroseconds);
    RecordProperty("heap_grown_bytes", static_cast<int>(grown));

    EXPECT_EQ(repeatedIds, 0);
    EXPECT_EQ(rewritten, 0) << "checks in which a recent saver's bytes held another state";
    // Four buffers of an ended thread, each a little over 122 bytes, and a few
    // slots and marks: far below one buffer per thread (1.2 MB and more).
    EXPECT_LT(grown, 16 * 1024) << "bytes still held for threads that have ended";
}

// Threads that live for one save each, several at once, beside program
// changes and chunk loads: each saver's bytes stay whole and its own while
// the slots of ended threads are retired, freed and handed on around it.
TEST_F(ChunkLifetime, ShortLivedSaversBesideLoadsKeepTheirOwnBytes) {
    constexpr int kWorkers = 4;
    constexpr int kThreadsPerWorker = 300;
    stateOfRound(effect, 0);
    dispatch(effect, effSetProgram, 0, 2);
    const std::vector<std::uint8_t> preset = saveOn(effect).copy;
    ASSERT_FALSE(preset.empty());
    std::atomic<bool> done{false};
    std::atomic<int> moved{0};
    std::atomic<int> missing{0};
    std::atomic<int> lost{0};
    std::thread changer([&] {
        for (int i = 0; !done.load(); ++i) {
            if (i % 2 == 0) dispatch(effect, effSetProgram, 0, i % 3);
            else dispatch(effect, effSetChunk, 0, static_cast<VstIntPtr>(preset.size()),
                          const_cast<std::uint8_t*>(preset.data()));
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&] {
            for (int i = 0; i < kThreadsPerWorker; ++i) {
                runThread(
                    [&] {
                        const Save first = saveOn(effect);
                        if (first.data == nullptr || first.copy.size() != preset.size()) ++missing;
                        std::this_thread::yield();
                        if (!first.intact()) ++moved;
                        const Save again = saveOn(effect);
                        // Its own buffer again, not one more.
                        if (again.data != first.data) ++lost;
                    },
                    nullptr);
            }
        });
    }
    for (std::thread& t : workers) t.join();
    done.store(true);
    changer.join();
    EXPECT_EQ(missing.load(), 0) << "saves that gave no chunk or one of another size";
    EXPECT_EQ(moved.load(), 0) << "saves whose bytes changed before their thread asked again";
    EXPECT_EQ(lost.load(), 0) << "second saves of a thread that did not find its first buffer";
}

}  // namespace

namespace {

// A host may close the effect and unload the library while a thread that
// saved lives on: the thread's end then still finds the code that retires
// its mark, and a library loaded again serves new threads as before.
TEST(ChunkLifetimeAcrossUnload, AThreadThatSavedOutlivesTheEffectAndTheLibrary) {
    std::atomic<int> phase{0};
    std::atomic<AEffect*> shared{nullptr};
    bool saved = false;
    std::thread saver([&] {
        while (phase.load() != 1) std::this_thread::yield();
        saved = saveOn(shared.load()).data != nullptr;
        phase.store(2);
        while (phase.load() != 3) std::this_thread::yield();
    });
    {
        LoadedPlugin plugin;
        ASSERT_TRUE(plugin.loaded()) << plugin.error();
        RecordingHost host;
        AEffect* e = plugin.create(RecordingHost::callback());
        ASSERT_NE(e, nullptr);
        shared.store(e);
        phase.store(1);
        while (phase.load() != 2) std::this_thread::yield();
        closeEffect(e);
    }
    phase.store(3);
    saver.join();
    EXPECT_TRUE(saved);

    LoadedPlugin again;
    ASSERT_TRUE(again.loaded()) << again.error();
    RecordingHost host;
    AEffect* e = again.create(RecordingHost::callback());
    ASSERT_NE(e, nullptr);
    Save later;
    runThread([&] { later = saveOn(e); }, nullptr);
    EXPECT_TRUE(later.intact());
    closeEffect(e);
}

}  // namespace
