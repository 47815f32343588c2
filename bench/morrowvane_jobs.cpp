#include "bench/morrowvane_jobs.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "engine/controls.h"

namespace bench {

namespace {

using namespace morrowvane;

// A folder where no log file can be made: the writer thread ends at once and
// the engine's pushes cost what they cost in a host with logging on.
const bool noLogFile = [] { return setenv("ZRN_PLUGIN_FOLDER", "/proc/self/no-log-here", 1) == 0; }();

constexpr int kTwoBars = 6;    // "Time" label
constexpr int kOneBar = 6;     // "Grab Division" label
constexpr int kHalfBar = 5;    // "Grab Division" label
constexpr int kSixteenth = 3;  // "Gate" label
constexpr int kThirtySecond = 4;

}  // namespace

std::vector<std::int32_t> stackedGrainHalves(double sampleRate) {
    const std::int32_t shortest = std::max(1, static_cast<std::int32_t>(std::round(sampleRate * 10.0 / 2000.0)));
    const std::int32_t longest = static_cast<std::int32_t>(std::round(sampleRate * 180.0 / 2000.0));
    // A grain of half h started at s lives until s + 2h: it is still heard at
    // the start of the grain after the shorter ones when h exceeds their halves' sum.
    std::vector<std::int32_t> halves{shortest, shortest + 1};
    for (;;) {
        std::int32_t sum = 0;
        for (std::int32_t h : halves) sum += h;
        if (sum + 1 > longest) break;
        halves.push_back(sum + 1);
    }
    std::reverse(halves.begin(), halves.end());
    return halves;
}

zrn::ProcessContext playingHost(double sampleRate) {
    zrn::ProcessContext host;
    host.numInputs = 2;
    host.numOutputs = 2;
    host.sampleRate = sampleRate;
    host.hasTimeInfo = true;
    host.isPlaying = true;
    host.tempoValid = true;
    host.tempo = kHostTempo;
    host.ppqPositionValid = true;
    return host;
}

void playFor(ScenarioPlayer& player, double seconds, double sampleRate, std::int32_t blockFrames) {
    const std::int64_t blocks = static_cast<std::int64_t>(std::ceil(seconds * sampleRate / blockFrames));
    for (std::int64_t b = 0; b < blocks; ++b) player.playBlock();
}

void setUpScenario(Scenario scenario, double sampleRate, std::int32_t blockFrames, ScenarioPlayer& player) {
    switch (scenario) {
    case Scenario::Bypass:
    case Scenario::Adversarial:
        break;
    case Scenario::Armed:
        // Set before any audio, as a resume or a loaded project leaves it: the
        // first onset starts a take that the chord never ends, so the engine
        // records it until the history is full (128 s), past every figure.
        player.setPlain(kGrabDivision, kOneBar);
        player.setPlain(kTime, kTwoBars);
        break;
    case Scenario::Live:
        player.setPlain(kPitch, 7.0f);
        player.setPlain(kGrain, 60.0f);
        break;
    case Scenario::Loop:
    case Scenario::Everything:
    case Scenario::WorstVoices: {
        // More than a bar of one take, then "1 bar" over "2 bars": armed with
        // history, the take is captured at the next block's first frame.
        playFor(player, 2.5, sampleRate, blockFrames);
        player.setPlain(kGrabDivision, kOneBar);
        player.setPlain(kTime, kTwoBars);
        player.playBlock();
        player.captured(static_cast<std::int32_t>(std::lround(4.0 * 60.0 / kHostTempo * sampleRate)));
        if (scenario == Scenario::Everything) {
            player.setPlain(kPitch, 7.0f);
            player.setPlain(kGrain, 60.0f);
            player.setPlain(kLfo, 35.0f);
            player.setPlain(kGate, kSixteenth);
        } else if (scenario == Scenario::WorstVoices) {
            // The resize empties the loop's table in the block that starts the
            // live path, so both tables start grains in step from then on and
            // stack their voices at the same moments.
            player.setPlain(kPitch, 12.0f);
            player.setPlain(kLfo, 100.0f);
            player.setPlain(kGate, kThirtySecond);
            player.setPlain(kGrabDivision, kHalfBar);
        }
        break;
    }
    }
}

MorrowvaneJob::MorrowvaneJob(Scenario scenario, double sampleRate, std::int32_t blockFrames)
    : scenario(scenario),
      sampleRate(sampleRate),
      blockFrames(blockFrames),
      fx(std::make_unique<morrowvane::Morrowvane>()),
      signal(sampleRate, 16.0),
      left(static_cast<std::size_t>(blockFrames)),
      right(static_cast<std::size_t>(blockFrames)),
      host(playingHost(sampleRate)) {
    outputs[0] = left.data();
    outputs[1] = right.data();

    fx->prepare(blockFrames, sampleRate);
    if (fx->ringFrames() == 0) throw std::runtime_error("the rings could not be sized");

    setUpScenario(scenario, sampleRate, blockFrames, *this);
    if (scenario == Scenario::WorstVoices) halves = stackedGrainHalves(sampleRate);
    playFor(*this, kSettleSeconds, sampleRate, blockFrames);
    peakVoices = 0;
}

void MorrowvaneJob::captured(std::int32_t barFrames) {
    if (fx->state.loop.loopFrames != barFrames) throw std::runtime_error("no 1-bar loop was captured");
}

void MorrowvaneJob::render() { bench::playBlock(*fx, host, signal, outputs, blockFrames); }

// A host automating "Grain" block by block: a grain due in this block gets the
// next length of the run.
void MorrowvaneJob::chooseGrain() {
    if (fx->liveGrains.spawnCountdown >= blockFrames) return;
    const double ms = halves[nextHalf] * 2000.0 / sampleRate;
    setPlain(kGrain, static_cast<float>(ms));
    nextHalf = (nextHalf + 1) % halves.size();
}

// A host doing everything it may between two callbacks, each kind of event
// with a chance of one in four: any parameter to any value, tempo, transport
// and song position jumps, a resume. A 32-bit xorshift, so every build
// plays the same run.
void MorrowvaneJob::automateAtRandom() {
    const auto next = [&] {
        random ^= random << 13;
        random ^= random >> 17;
        random ^= random << 5;
        return random;
    };
    const auto chance = [&] { return (next() & 3u) == 0; };
    const auto unit = [&] { return static_cast<float>(next() >> 8) / 16777216.0f; };
    for (std::int32_t index = 0; index < kParameterCount; ++index)
        if (chance()) fx->setNormalisedValue(index, unit());
    if (chance()) host.tempo = 40.0 + 200.0 * unit();
    if (chance()) host.isPlaying = !host.isPlaying;
    if (chance()) host.ppqPosition = 64.0 * unit();
    if ((next() & 255u) == 0) fx->reset();
}

void MorrowvaneJob::beforeCallback() {
    if (scenario == Scenario::Adversarial) automateAtRandom();
}

void MorrowvaneJob::processBlock() {
    if (!halves.empty()) chooseGrain();
    render();
    peakVoices = std::max(peakVoices, fx->liveGrains.activeCount + fx->takeGrains.activeCount);
}

}  // namespace bench
