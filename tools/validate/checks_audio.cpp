// Blocks of every size, rates from 8 to 192 kHz, audio from other threads,
// shared buffers, time information a host may leave out, and input that
// breaks careless arithmetic.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <sstream>

#include "tools/validate/check_helpers.h"
#include "tools/validate/checks.h"

namespace hosttool {

namespace {

// Needs at least one rate, as both iterators are dereferenced; the order does not matter. For
// 44100, 8000 and 96000 it gives "8000..96000 Hz".
std::string rateList(const std::vector<double>& rates) {
    const auto [low, high] = std::minmax_element(rates.begin(), rates.end());
    std::ostringstream text;
    text << *low << ".." << *high << " Hz";
    return text.str();
}

}  // namespace

// The effect is told one block size at the start and never hears of another, while the blocks
// range over 1 to kMaxBlockFrames.
void checkBlockSizes(CheckContext& cx) {
    static const std::vector<int> announced = {64, 100, 128, 256, 512, 1000, 1024, 2048};
    const int blockSize = cx.random.pick(announced);
    auto instance = startInstance(cx, everydayRate(cx.random), blockSize);
    const int blocks = cx.scaled(300, 1500, 8000);
    // Each bound starts at the far end of the range, so that the first block already moves it to a
    // real size.
    int larger = 0, smallest = kMaxBlockFrames, largest = 1;
    Signal signal = finiteSignal(cx.random);
    cx.report.stage("random block sizes, announced " + std::to_string(blockSize));
    for (int i = 0; i < blocks; ++i) {
        // One kind of signal is held for 16 blocks, so that it runs across many changes of size.
        if (i % 16 == 0) signal = finiteSignal(cx.random);
        // The first and the last block take the extremes.
        const int frames = i == 0 ? kMaxBlockFrames : i == 1 ? 1 : cx.random.octaves(1, kMaxBlockFrames);
        // Block 0 has kMaxBlockFrames frames and block 1 has a single one, so after two blocks the
        // reported range is already at its widest. A block of exactly the announced size is not
        // counted as larger.
        if (frames > blockSize) ++larger;
        smallest = std::min(smallest, frames);
        largest = std::max(largest, frames);
        instance->process(frames, signal);
    }
    instance->suspend();
    cx.report.summary(std::to_string(blocks) + " blocks of " + std::to_string(smallest) + ".." +
                      std::to_string(largest) + " frames, " + std::to_string(larger) +
                      " of them larger than the announced " + std::to_string(blockSize));
}

// 752 and 272 add up to 1024, so a cut block covers the same stretch of time as a whole one. A
// round has one to three whole blocks and then one or two parts, which makes two to five blocks.
void checkOddBlocks(CheckContext& cx) {
    auto instance = startInstance(cx, 48000, 1024);
    const int rounds = cx.scaled(100, 500, 2500);
    cx.report.stage("1024, 752 and 272 frames");
    for (int round = 0; round < rounds; ++round) {
        const Signal signal = round % 8 == 0 ? Signal::Silence : finiteSignal(cx.random);
        for (int k = cx.random.between(1, 3); k > 0; --k) instance->process(1024, signal);
        // As seen in a host's trace: a 1024 cut in two, or either part alone.
        const int cut = cx.random.between(0, 2);
        // A cut of 0 sends both parts, 1 sends 752 alone and 2 sends 272 alone.
        if (cut != 2) instance->process(752, signal);
        if (cut != 1) instance->process(272, signal);
    }
    instance->suspend();
    cx.report.summary(std::to_string(instance->blocks()) + " blocks of 1024, 752 and 272 frames");
}

void checkZeroFrames(CheckContext& cx) {
    auto instance = startInstance(cx, 44100, 512);
    cx.report.stage("a first block of 0 frames");
    instance->process(0, Signal::Silence);
    const int blocks = cx.scaled(60, 300, 1500);
    // Starts at 1 for the empty block already sent before the loop.
    int zeros = 1;
    for (int i = 0; i < blocks; ++i) {
        const bool zero = cx.random.chance(0.25);
        // Announced before each block, so that a crash is put down to the empty block itself or to
        // the ordinary one that follows.
        cx.report.stage(zero ? "a block of 0 frames between others" : "a block after blocks of 0 frames");
        if (zero) instance->process(0, finiteSignal(cx.random));
        else randomBlock(*instance, cx.random, 512);
        zeros += zero ? 1 : 0;
    }
    instance->suspend();
    cx.report.summary(std::to_string(zeros) + " blocks of 0 frames, the first one first");
}

void checkSampleRates(CheckContext& cx) {
    auto instance = startInstance(cx, 44100, 512);
    // One block at the first rate, so that the first change meets an effect that has already
    // processed.
    instance->process(512, Signal::Tone);
    // Every standard rate once, then any.
    std::vector<double> order = kStandardRates;
    // A Fisher-Yates shuffle: the last open place swaps with a random one from 0 to i - 1, itself
    // included. It draws from the context's generator, so the order follows from its seed.
    for (std::size_t i = order.size(); i > 1; --i)
        std::swap(order[i - 1], order[static_cast<std::size_t>(cx.random.between(0, static_cast<int>(i) - 1))]);
    const int changes = cx.scaled(14, 40, 150);
    int withoutSuspend = 0;
    std::vector<double> rates;
    for (int change = 0; change < changes; ++change) {
        const double rate = change < static_cast<int>(order.size()) ? order[static_cast<std::size_t>(change)]
                                                                   : anyRate(cx.random);
        rates.push_back(rate);
        // Alternately, so that each rate is reached both ways over the levels.
        const bool suspend = (change % 2 == 0) != cx.random.chance(0.25);
        std::ostringstream what;
        what << (suspend ? "suspend, " : "while resumed, ") << rate << " Hz";
        cx.report.stage(what.str());
        // Even changes suspend and odd ones do not, unless a draw with a chance of one in four
        // turns that round: change 4 with a hit is made while resumed. The rate has to be set
        // between suspend and resume here, or the suspended case would not be tested.
        if (suspend) instance->suspend();
        instance->setSampleRate(rate);
        if (suspend) instance->resume();
        else ++withoutSuspend;
        for (int k = cx.random.between(2, 5); k > 0; --k)
            randomBlock(*instance, cx.random, 512);
    }
    instance->suspend();
    cx.report.summary(std::to_string(changes) + " rate changes over " + rateList(rates) + ", " +
                      std::to_string(withoutSuspend) + " of them without suspend");
}

void checkAudioThreadSwitch(CheckContext& cx) {
    auto instance = startInstance(cx, 44100, 256);
    const int blocks = cx.scaled(100, 500, 3000);
    // The thread gets a generator of its own, seeded from the context's, so it never touches
    // cx.random and its draws still follow from the seed.
    Random random(cx.random.next());
    int switches = 0;
    CheckThread audio([&] {
        for (int i = 0; i < blocks; ++i) {
            // Four blocks come before the first pair, then five between pairs: 100 blocks give 20
            // pairs, at i = 4, 9 and so on up to 99.
            if (i % 5 == 4) {
                cx.report.stage("suspend and resume on the audio thread");
                instance->suspend();
                instance->resume();
                ++switches;
                cx.report.stage("blocks on the audio thread");
            }
            randomBlock(*instance, random, 256);
        }
    });
    // The lambda works on this function's locals by reference, and `switches` is a plain int, so
    // the join has to come before the suspend and the summary.
    audio.join();
    instance->suspend();
    cx.report.summary(std::to_string(switches) + " suspend and resume pairs among " + std::to_string(blocks) +
                      " blocks on a thread that did not create the effect");
}

void checkForeignThread(CheckContext& cx) {
    // Fixed rather than scaled with the level. The stage and summary texts spell out the number,
    // so they must change along with it.
    constexpr int kBlocks = 9999;
    auto instance = startInstance(cx, 44100, 128);
    Random random(cx.random.next());
    cx.report.stage("9999 blocks from another thread");
    CheckThread audio([&] {
        Signal signal = Signal::Tone;
        for (int i = 0; i < kBlocks; ++i) {
            // Redrawn at block 0 as well, so the Tone above is replaced before use; 9999 blocks
            // take 25 draws.
            if (i % 400 == 0) signal = finiteSignal(random);
            instance->process(random.between(16, 128), signal);
        }
    });
    audio.join();
    instance->suspend();
    cx.report.summary("9999 blocks of 16..128 frames from a thread that did not create the effect");
}

void checkInPlace(CheckContext& cx) {
    auto instance = startInstance(cx, everydayRate(cx.random), 1024);
    const int blocks = cx.scaled(200, 1000, 5000);
    // A plug-in may declare that it cannot share its buffers; it then gets them apart.
    const bool allowed = instance->plugin().processesInPlace();
    int inPlace = 0;
    cx.report.stage("in-place blocks");
    for (int i = 0; i < blocks; ++i) {
        // Now and then separate buffers, as hosts mix the two.
        const bool same = (i < 16 || cx.random.chance(0.8)) && allowed;
        // The first 16 blocks share their buffers if the plug-in allows it, and after that about
        // four in five do. The chance is drawn before `allowed` is looked at, so it uses up a
        // random number either way.
        randomBlock(*instance, cx.random, 1024, same);
        inPlace += same ? 1 : 0;
    }
    instance->suspend();
    if (!allowed) {
        cx.report.summary(std::to_string(blocks) +
                          " blocks with inputs and outputs apart: the plug-in declares in-place processing broken");
        return;
    }
    cx.report.summary(std::to_string(inPlace) + " of " + std::to_string(blocks) +
                      " blocks with inputs and outputs as the same pointer array");
}

void checkTimeInfo(CheckContext& cx) {
    auto instance = startInstance(cx, 44100, 512);
    const int blocks = cx.scaled(300, 1500, 6000);
    // Indexed by the value of TimeMode, as is `names`, so both must keep to the order of that
    // enum.
    int counts[3] = {0, 0, 0};
    const char* names[3] = {"full time information", "time information without flags", "no time information"};
    int left = 0;
    for (int i = 0; i < blocks; ++i) {
        // The test comes before the decrement, so a `left` of 19 makes a run of 20 blocks. The
        // first run thus covers blocks 0 to 19 and the second starts at exactly 20, where the mode
        // below is fixed; the two numbers must change together. Later runs last 1 to 21 blocks.
        if (left-- <= 0) {
            // Runs of each kind; the first two runs are the two a host may leave out.
            const int mode = i == 0 ? 2 : i == 20 ? 1 : cx.random.between(0, 2);
            instance->timeMode = static_cast<TimeMode>(mode);
            instance->playing = cx.random.chance(0.7);
            instance->tempo = static_cast<double>(cx.random.between(30, 300));
            left = i < 40 ? 19 : cx.random.between(0, 20);
            cx.report.stage(names[mode]);
        }
        ++counts[static_cast<int>(instance->timeMode)];
        randomBlock(*instance, cx.random, 512);
    }
    instance->suspend();
    cx.report.summary(std::to_string(counts[2]) + " blocks without time information, " + std::to_string(counts[1]) +
                      " with it but no flags, " + std::to_string(counts[0]) + " with tempo and position");
}

void checkGarbageInput(CheckContext& cx) {
    auto instance = startInstance(cx, everydayRate(cx.random), 512);
    instance->randomiseParameters(cx.random);
    const double rate = instance->sampleRate();
    // Feeds about `seconds` of input, switching between the given signals, and adds the non-finite
    // outputs of this phase to `nonFinite`. All phases use the same instance without a suspend
    // between them, so its state carries over from one to the next.
    const auto run = [&](double seconds, const std::vector<Signal>& signals, std::int64_t& nonFinite) {
        std::int64_t frames = 0;
        const auto total = static_cast<std::int64_t>(seconds * rate);
        while (frames < total) {
            const Signal signal = cx.random.pick(signals);
            cx.report.stage(std::string("input of ") + signalName(signal));
            // A signal lasts 0.2 to 1.7 s, which at 48000 Hz is 9600 to 81600 frames.
            auto stretch = static_cast<std::int64_t>(rate * (0.2 + 1.5 * cx.random.unit()));
            while (stretch > 0 && frames < total) {
                const int n = cx.random.octaves(1, 512);
                // The instance keeps a running total, so the difference around the block gives
                // what this block added.
                const std::int64_t before = instance->nonFiniteAfterGarbage();
                instance->process(n, signal);
                nonFinite += instance->nonFiniteAfterGarbage() - before;
                stretch -= n;
                // Blocks are not trimmed to the phase, so the last one may run up to 511 frames
                // past `total`.
                frames += n;
            }
        }
    };
    // Finite abuse first: any non-finite output here fails the check at once.
    std::int64_t none = 0;
    const double finiteSeconds = cx.scaled(60, 180, 900);
    run(finiteSeconds, {Signal::Square, Signal::Dc, Signal::Denormal, Signal::Noise, Signal::Silence, Signal::Bursts},
        none);
    // Kept apart because they weigh differently: outputs during the garbage are only mentioned in
    // the summary, those after it raise a warning.
    std::int64_t during = 0, after = 0;
    const double garbageSeconds = cx.scaled(10, 30, 120);
    run(garbageSeconds, {Signal::Nan, Signal::Infinity, Signal::Sprinkled, Signal::Tone}, during);
    // Finite input again: what still comes out non-finite was poisoned by the garbage.
    run(3.0, {Signal::Tone, Signal::Noise, Signal::Bursts}, after);
    instance->suspend();
    std::ostringstream summary;
    summary << finiteSeconds << " s of squares, DC, denormals and noise, then " << garbageSeconds
            << " s with NaN and infinities";
    if (during > 0) summary << " (" << during << " non-finite outputs while they lasted)";
    if (after > 0)
        cx.report.warn(std::to_string(after) +
                       " non-finite outputs in the 3 s of finite input after NaN and infinities: they stay in its state");
    cx.report.summary(summary.str() + "; finite output for finite input");
}

}  // namespace hosttool
