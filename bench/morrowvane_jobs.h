// Morrowvane driven directly, without the loaded library: setup (preparation,
// history, capture) happens when a job is made, outside anything measured.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "bench/bench_signal.h"
#include "bench/job.h"
#include "engine/morrowvane.h"

namespace bench {

enum class Scenario {
    Bypass,       // nothing processed: the history and take detection only
    Live,         // the live path with pitch and grain
    Loop,         // a captured 1-bar loop stretched over 2 bars, live path off
    Everything,   // live path, loop, gate and LFO at once
    WorstVoices,  // everything, with grain lengths chosen to stack the most voices
    Armed,        // bypass's settings with "Time" set before the take: recording all along
    Adversarial,  // every kind of host event at random, every block
};

// Grain lengths, as halves, that keep the most voices alive at once: each
// grain outlives all the shorter ones started after it, so at the start of
// the next long grain every grain of the run still sounds. Longest first.
std::vector<std::int32_t> stackedGrainHalves(double sampleRate);

// What a scenario's setup asks of whatever plays Morrowvane: the engine
// itself or one of its built libraries.
class ScenarioPlayer {
public:
    // A parameter set as the host's automation sets it, in plain units.
    virtual void setPlain(std::int32_t index, float plain) = 0;
    // One callback of the job, its host's work included.
    virtual void playBlock() = 0;
    // After the loop scenarios' capture: the one-bar loop they expect, where
    // the player can see the engine's state.
    virtual void captured(std::int32_t barFrames) { (void)barFrames; }

protected:
    ~ScenarioPlayer() = default;
};

// Makes the scenario's settings, capturing its loop where it has one; the
// caller then plays it to its steady state.
void setUpScenario(Scenario scenario, double sampleRate, std::int32_t blockFrames, ScenarioPlayer& player);

// Blocks enough to play `seconds`, rounded up to a whole block.
void playFor(ScenarioPlayer& player, double seconds, double sampleRate, std::int32_t blockFrames);

// The time a scenario plays after its setup before anything is measured.
inline constexpr double kSettleSeconds = 1.5;

// The tempo of every job's host, in beats per minute.
inline constexpr double kHostTempo = 120.0;

// A host playing at 120 bpm with stereo in and out: the transport every job
// gives Morrowvane (the caller fills in channels and frames per block).
zrn::ProcessContext playingHost(double sampleRate);

// One block of `frames` from `signal` through `fx`, the host's song position
// moved on by the block. Inline, so that a job's callback costs no call more.
inline void playBlock(morrowvane::Morrowvane& fx, zrn::ProcessContext& host, BenchSignal& signal, float* const* outputs,
                      std::int32_t frames) {
    zrn::ProcessContext context = host;
    context.inputs = signal.next(frames);
    context.outputs = outputs;
    context.numFrames = frames;
    fx.process(context);
    host.ppqPosition += frames * host.tempo / (60.0 * host.sampleRate);
}

class MorrowvaneJob final : public Job, private ScenarioPlayer {
public:
    MorrowvaneJob(Scenario scenario, double sampleRate, std::int32_t blockFrames);

    void beforeCallback() override;
    void processBlock() override;
    const float* outputLeft() const override { return left.data(); }
    const float* outputRight() const override { return right.data(); }

    morrowvane::Morrowvane& engine() { return *fx; }
    // Most voices seen in both tables together at the end of a callback.
    std::int32_t peakVoices = 0;

private:
    void setPlain(std::int32_t index, float plain) override { fx->setPlainValue(index, plain); }
    void playBlock() override { processBlock(); }
    void captured(std::int32_t barFrames) override;
    void render();
    void chooseGrain();
    void automateAtRandom();

    Scenario scenario;
    double sampleRate;
    std::int32_t blockFrames;
    std::unique_ptr<morrowvane::Morrowvane> fx;
    BenchSignal signal;
    std::vector<float> left, right;
    float* outputs[2] = {};
    zrn::ProcessContext host;
    std::vector<std::int32_t> halves;  // WorstVoices: the grain run
    std::size_t nextHalf = 0;
    std::uint32_t random = 0x9E3779B9u;  // Adversarial: the automation's generator
};

}  // namespace bench
