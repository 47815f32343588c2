// Loading, create-to-close cycles, the orders in which hosts set up, switch and
// close an effect.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>

#include "tools/validate/check_helpers.h"
#include "tools/validate/checks.h"
#include "tools/vst/presets.h"

namespace hosttool {

namespace {

// A few blocks of whatever fits the announced size.
void someBlocks(CheckContext& cx, Instance& instance, int count, int blockSize) {
    for (int i = 0; i < count; ++i)
        randomBlock(instance, cx.random, std::max(blockSize, 1));
}

// Builds the one-line result of the VST load check, with "(no name)" for an effect that reports no
// name and no vendor part when that text is empty. It queries the effect, so it has to run before
// the Instance is closed.
std::string describeRecord(Plugin& p) {
    std::ostringstream text;
    const std::string name = p.text(effGetEffectName);
    const std::string vendor = p.text(effGetVendorString);
    text << (name.empty() ? "(no name)" : name);
    if (!vendor.empty()) text << " by " << vendor;
    text << ": " << p.numInputs() << " in, " << p.numOutputs() << " out, "
         << plural(p.numParams(), "parameter", "parameters") << ", " << plural(p.numPrograms(), "program", "programs")
         << ", state " << (p.usesChunks() ? "in chunks" : "as parameter values");
    return text.str();
}

// Reports what the record says of itself, then holds two effects at once to see that they are
// separate. The reference p points into first, so it is good only until first.close().
void checkVstLoad(CheckContext& cx, Instance& first) {
    Plugin& p = *first.vst();
    AEffect* e = p.effect();
    cx.report.info("name", p.text(effGetEffectName));
    cx.report.info("vendor", p.text(effGetVendorString));
    cx.report.info("uniqueId", fourCCText(e->uniqueID));
    cx.report.info("version", std::int64_t{e->version});
    cx.report.info("inputs", std::int64_t{p.numInputs()});
    cx.report.info("outputs", std::int64_t{p.numOutputs()});
    cx.report.info("parameters", std::int64_t{p.numParams()});
    cx.report.info("programs", std::int64_t{p.numPrograms()});
    cx.report.info("chunks", p.usesChunks() ? "yes" : "no");
    if (!p.canProcess()) cx.report.fail("the effect record has no audio callback");
    if (p.numOutputs() < 1) cx.report.fail("the effect has no outputs");

    // Two instances alive at once must not share a record.
    Instance second(cx);
    // Compares the record and also the object behind it, since two different records could still
    // lead to one shared object. A null object is left out of the comparison: two effects that
    // both leave the field null share nothing by it.
    if (second.vst()->effect() == e || (e->object != nullptr && second.vst()->effect()->object == e->object))
        cx.report.fail("VSTPluginMain gave the same record twice: two instances would share their state");
    cx.report.stage("effOpen and effClose alone");
    // Both effects are opened before either is closed, so their open lifetimes overlap. Neither
    // gets a rate, a block size, a resume or a block here.
    first.open();
    second.open();
    // The text is made while first is still open, because close() destroys the plug-in object that
    // p refers to.
    const std::string summary = describeRecord(p);
    first.close();
    second.close();
    cx.report.summary(summary);
}

// An LV2 plug-in as its Turtle and one instance tell it.
void checkOtherLoad(CheckContext& cx, Instance& first) {
    // This reference ends with first.close(), so every query through p comes before it. On this
    // path the two instances are created and closed without an open() between.
    PluginInstance& p = first.plugin();
    const std::string name = p.name();
    cx.report.info("name", name);
    cx.report.info("uri", p.identifier());
    cx.report.info("inputs", std::int64_t{p.numInputs()});
    cx.report.info("outputs", std::int64_t{p.numOutputs()});
    cx.report.info("parameters", std::int64_t{p.numParameters()});
    cx.report.info("programs", std::int64_t{p.numPrograms()});
    cx.report.info("state", p.keepsState() ? "interface" : "port values");
    if (p.numOutputs() < 1) cx.report.fail("the plug-in has no audio outputs");
    cx.report.stage("instantiate and cleanup alone");
    // Two instances alive at once must not share one.
    Instance second(cx);
    // The null test comes first because two null handles are also equal, and the comparison below
    // would call them a shared instance.
    if (p.handle() == nullptr) cx.report.fail("instantiate gave a null handle");
    if (second.plugin().handle() == p.handle())
        cx.report.fail("instantiate gave the same handle twice: two instances would share their state");
    std::ostringstream summary;
    summary << (name.empty() ? "(no name)" : name) << " (" << p.identifier() << "): " << p.numInputs() << " in, "
            << p.numOutputs() << " out, " << plural(p.numParameters(), "control input", "control inputs") << ", "
            << plural(p.numPrograms(), "preset", "presets") << ", state "
            << (p.keepsState() ? "through its state interface" : "as port values");
    first.close();
    second.close();
    cx.report.summary(summary.str());
}

}  // namespace

void checkLoad(CheckContext& cx) {
    // The format is told by vst(), which is null for everything but a VST effect. Either path
    // receives the instance created but not yet opened and closes it itself.
    Instance first(cx);
    if (first.vst() != nullptr) checkVstLoad(cx, first);
    else checkOtherLoad(cx, first);
}

namespace {

// What one cycle did, so that it can be done again exactly.
struct Cycle {
    double rate = 44100.0;
    int blockSize = 512;
    std::vector<int> blocks;
};

// Draws the rate, then the announced size, then the blocks. The order of the draws is part of what
// a seed reproduces, so moving one changes the cycles that follow.
Cycle randomCycle(Random& random) {
    Cycle c;
    c.rate = anyRate(random);
    c.blockSize = random.octaves(16, kMaxBlockFrames);
    // One to three blocks, none longer than the announced size. With 16 announced, octaves(1, 16)
    // picks one of five octaves, and the last holds only 16 itself, so a full block comes up about
    // one time in five.
    for (int i = random.between(1, 3); i > 0; --i) c.blocks.push_back(random.octaves(1, c.blockSize));
    return c;
}

// One whole life in the order a host uses: create, open, rate and size, resume, blocks, suspend,
// close. The instance's buffers go when this returns, so a heap reading taken by the caller no
// longer includes them.
void runCycle(CheckContext& cx, const Cycle& c) {
    Instance instance(cx);
    instance.open();
    instance.configure(c.rate, c.blockSize);
    instance.resume();
    for (const int frames : c.blocks) instance.process(frames, finiteSignal(cx.random));
    instance.suspend();
    instance.close();
    cx.report.add(kCycles, 1);
}

}  // namespace

// Runs random cycles first, then three rounds of the first ten again, and judges the heap by the
// later rounds alone. Threads and descriptors are compared at the end with the state after the
// tenth cycle.
void checkCycles(CheckContext& cx) {
    const int cycles = cx.scaled(100, 300, 1000);
    // The first cycles are done again at the end, round after round, once whatever a
    // plug-in keeps for the rates and sizes it has seen is made: a cache no
    // longer grows then, a leak grows with every cycle.
    constexpr int kRepeated = 10;
    std::vector<Cycle> first;
    int largest = 0;
    ProcessResources afterFirst;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        cx.report.stage("cycle " + std::to_string(cycle));
        const Cycle c = randomCycle(cx.random);
        // Copies are kept only of the first ten, so that every later round repeats the same rates
        // and block sizes and its heap growth can be compared with the other rounds.
        if (cycle <= kRepeated) first.push_back(c);
        largest = std::max(largest, c.blockSize);
        runCycle(cx, c);
        // Needs at least kRepeated cycles in the run; with fewer, afterFirst would keep its zeros
        // and the later comparisons would have no real starting point.
        if (cycle == kRepeated) afterFirst = settledResources(ProcessResources::now());
    }
    // Each round measured on its own: the first may still fill caches, and a
    // plug-in's threads may keep a little now and then; a leak grows in both of
    // the later rounds.
    constexpr int kRounds = 3;
    std::int64_t growth[kRounds] = {};
    for (int round = 0; round < kRounds; ++round) {
        const ProcessResources before = settledResources(afterFirst);
        for (std::size_t i = 0; i < first.size(); ++i) {
            cx.report.stage("cycle " + std::to_string(i + 1) + " again, round " + std::to_string(round + 1));
            runCycle(cx, first[i]);
        }
        // Both readings settle against the same reference, so the difference is what this round
        // alone added. It is negative when the heap shrank.
        growth[round] = settledResources(afterFirst).heapBytes - before.heapBytes;
    }
    // Only growth that is the same round after round is a leak; uneven growth
    // may be a cache or the allocator, and the verdict must not depend on
    // which way the noise fell.
    const std::int64_t least = std::min(growth[1], growth[2]);
    const std::int64_t most = std::max(growth[1], growth[2]);
    // The first round is left out of the verdict. The smaller growth must reach 160 bytes, 16 for
    // each of the ten cycles, and the two may differ by an eighth of it at most. Growths of 1600
    // and 1760 differ by 160, within 200, and fail as 160 bytes per cycle; 1600 and 1900 differ by
    // 300 and only warn.
    if (least >= 16 * kRepeated && most - least <= least / 8) {
        cx.report.fail("leaks: about " + std::to_string(least / kRepeated) +
                       " bytes per cycle stay allocated, round after round of the same " +
                       std::to_string(kRepeated) + " cycles");
    } else if (least >= 16 * kRepeated) {
        cx.report.warn("the heap grew by " + std::to_string(growth[1]) + " and then " + std::to_string(growth[2]) +
                       " bytes over rounds of the same " + std::to_string(kRepeated) +
                       " cycles: too uneven to tell a leak from a cache or the allocator");
    }
    // The text completes a comparison with afterFirst and counts the repeated cycles too: 100
    // random cycles and three rounds of ten read "after 130 cycles than after 10".
    expectNothingLeftRunning(cx, afterFirst,
                             "after " + std::to_string(cycles + kRounds * kRepeated) + " cycles than after " +
                                 std::to_string(kRepeated));
    // The largest size is gathered in the first loop only, which is enough because the rounds
    // repeat cycles from that loop.
    cx.report.summary(std::to_string(cycles + kRounds * kRepeated) + " cycles at varying rates, announced blocks 16.." +
                      std::to_string(largest) + "; heap, threads and descriptors back where they were");
}

void checkSetupOrder(CheckContext& cx) {
    Instance instance(cx);
    cx.report.stage("rate and block size before effOpen");
    // Sent to an effect that exists but is not open yet. The second configure, after open(), gives
    // a new rate and doubles the size, so the effect has to take the later values.
    instance.configure(everydayRate(cx.random), 256);
    instance.open();
    cx.report.stage("rate and block size after effOpen");
    instance.configure(everydayRate(cx.random), 512);
    instance.resume();
    someBlocks(cx, instance, 8, 512);
    // A host changing its settings without a suspend: the next blocks are longer.
    cx.report.stage("rate and block size while resumed");
    // The announced size grows from 512 to 2048 with the effect still on, so anything it sized for
    // 512 frames at resume is now too small for the blocks that follow.
    instance.configure(everydayRate(cx.random), 2048);
    someBlocks(cx, instance, 8, 2048);
    // Only the size changes this time, and it shrinks; the rate stays as the last configure set
    // it.
    instance.setBlockSize(64);
    someBlocks(cx, instance, 8, 64);
    // A switch off and on with no settings sent in between: the last rate and the size of 64 have
    // to survive it.
    instance.suspend();
    instance.resume();
    someBlocks(cx, instance, 4, 64);
    instance.suspend();
    cx.report.summary("set before effOpen, after it and twice while resumed; blocks followed each setting");
}

// Each instance lives in its own scope, and its destructor closes it there. The first effect is
// therefore gone before the second is created, and neither is suspended before its close.
void checkNeverResumed(CheckContext& cx) {
    const int blocks = cx.scaled(20, 80, 400);
    {
        cx.report.stage("blocks after a rate and a block size, never resumed");
        Instance instance(cx);
        instance.open();
        instance.configure(48000, 512);
        someBlocks(cx, instance, blocks, 512);
    }
    {
        cx.report.stage("blocks with neither a rate nor a block size, never resumed");
        Instance instance(cx);
        instance.open();
        // No size was announced here, so 1024 is just the bound for the blocks sent. The test
        // signal is made at the 44100 Hz an Instance starts with, which the effect was not told
        // through setSampleRate.
        someBlocks(cx, instance, blocks, 1024);
    }
    cx.report.summary(std::to_string(2 * blocks) + " blocks to two effects never resumed, closed without suspend");
}

void checkSuspendUnresumed(CheckContext& cx) {
    {
        cx.report.stage("suspend, then close");
        Instance instance(cx);
        instance.open();
        // The bare switch, not suspend(), which would send a stop before the off. The scope's end
        // then closes the effect.
        instance.mains(false);
    }
    {
        cx.report.stage("suspend twice, then the usual setup");
        Instance instance(cx);
        instance.open();
        instance.mains(false);
        instance.mains(false);
        instance.configure(44100, 512);
        instance.resume();
        someBlocks(cx, instance, 8, 512);
        instance.suspend();
    }
    cx.report.summary("a suspend before any rate, block size or resume, then close; and then a normal run");
}

// Covers repeated switches in both directions: a second resume on a running effect, a second
// suspend on a stopped one, then two resumes together after a rate change.
void checkDoubleResume(CheckContext& cx) {
    auto instance = startInstance(cx, 44100, 512);
    cx.report.stage("a second resume");
    instance->resume();
    someBlocks(cx, *instance, 8, 512);
    cx.report.stage("two suspends");
    instance->suspend();
    instance->suspend();
    cx.report.stage("two resumes after a new rate");
    // Changed while suspended, so the first of the two resumes starts at the new rate and the
    // second repeats it with nothing changed.
    instance->setSampleRate(48000);
    instance->resume();
    instance->resume();
    someBlocks(cx, *instance, 8, 512);
    instance->suspend();
    cx.report.summary("two resumes in a row twice, two suspends in a row, blocks after each");
}

// Switches the effect on and off in random bursts and sends blocks only while it is on. The
// variable on follows the effect's state through whole and bare switches alike, and each storm
// begins with it true.
void checkStorms(CheckContext& cx) {
    auto instance = startInstance(cx, 44100, 512);
    someBlocks(cx, *instance, 2, 512);
    cx.report.stage("suspend and resume three times in a row");
    for (int i = 0; i < 3; ++i) {
        instance->suspend();
        instance->resume();
    }
    someBlocks(cx, *instance, 2, 512);
    const int storms = cx.scaled(40, 200, 1000);
    const bool repeats = instance->plugin().allowsRepeatedSwitches();
    // The three suspend and resume pairs above are already six switches.
    std::int64_t switches = 6;
    bool on = true;
    for (int storm = 0; storm < storms; ++storm) {
        cx.report.stage("storm " + std::to_string(storm + 1));
        const int length = cx.random.between(2, 12);
        for (int k = 0; k < length; ++k) {
            // Mostly whole switches, some bare ones: on while on, off while off
            // (where the format allows a repeated switch; else each one turns).
            const bool coin = cx.random.chance(0.5);
            // Where repeats are allowed, a coin decides and may ask for the state the effect is
            // already in. Otherwise each switch has to turn it: from on, three switches give off,
            // on, off.
            const bool turnOn = repeats ? coin : !on;
            if (cx.random.chance(0.5)) {
                if (turnOn) instance->resume();
                else instance->suspend();
                on = turnOn;
            } else {
                instance->mains(turnOn);
                on = turnOn;
            }
            ++switches;
            if (on && cx.random.chance(0.3)) someBlocks(cx, *instance, 1, 512);
        }
        // A storm can end switched off. Resuming here lets the block below, the next storm and the
        // last suspend all start from a running effect.
        if (!on) instance->resume();
        on = true;
        someBlocks(cx, *instance, 1, 512);
    }
    instance->suspend();
    cx.report.summary(std::to_string(switches) + " suspend and resume switches in " + std::to_string(storms) +
                      " storms, blocks only while resumed");
}

namespace {

// How long effClose takes, by what the effect had done before: a plug-in that
// writes or stops threads at close shows it here. A figure, not a verdict.
class CloseTimes {
public:
    // Uses the steady clock, so a change of the system time during a close cannot distort the
    // figure. It covers all of Instance::close, including the destruction of the plug-in object.
    // The caller picks the list that fits what the effect did before.
    void close(Instance& instance, std::vector<double>& times) {
        const auto begin = std::chrono::steady_clock::now();
        instance.close();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
    }

    // "median/longest ms when"
    static std::string describe(std::vector<double> times, const char* when) {
        // The list is taken by value because sorting reorders it. An empty list gives empty text,
        // and the early return also keeps back() and the median from reading an element that is
        // not there.
        if (times.empty()) return "";
        std::sort(times.begin(), times.end());
        char text[160];
        // For an even count this takes the upper of the two middle values: of ten times, index 5
        // is the sixth shortest.
        std::snprintf(text, sizeof text, "%.3f/%.3f ms %s", times[times.size() / 2], times.back(), when);
        return text;
    }

    std::vector<double> afterOpen, whileResumed, afterBlocks;
};

}  // namespace

// Closes effects at several early points of their life, times each close and then compares threads
// and descriptors with a baseline.
void checkCloseEarly(CheckContext& cx) {
    bool unresumedBlocks = true;
    {
        // Whatever the plug-in keeps for the whole process starts here.
        auto warmUp = startInstance(cx, 44100, 512);
        someBlocks(cx, *warmUp, 2, 512);
        warmUp->suspend();
        // Asked while the warm-up instance still exists; the answer is needed after its scope has
        // ended.
        unresumedBlocks = warmUp->plugin().allowsUnresumedCalls();
    }
    // Taken after the warm-up effect has been closed and destroyed, so what that first use leaves
    // in the process belongs to the baseline and is not blamed on the closes below.
    const ProcessResources baseline = settledResources(ProcessResources::now());
    const int rounds = cx.scaled(3, 10, 50);
    CloseTimes times;
    for (int round = 0; round < rounds; ++round) {
        {
            cx.report.stage("closed right after effOpen");
            Instance instance(cx);
            instance.open();
            times.close(instance, times.afterOpen);
        }
        {
            cx.report.stage("closed while resumed, before any block");
            auto instance = startInstance(cx, everydayRate(cx.random), 512);
            times.close(*instance, times.whileResumed);
        }
        {
            // What the blocks made (a log's pending lines, say) is still to be written.
            cx.report.stage("closed right after the first block, without suspend");
            auto instance = startInstance(cx, everydayRate(cx.random), 512);
            instance->process(512, Signal::Tone);
            times.close(*instance, times.afterBlocks);
        }
        // Left out for a plug-in that does not allow calls before a resume. Where it runs, its
        // times join those of the resumed block, so afterBlocks gets two entries a round.
        if (unresumedBlocks) {
            cx.report.stage("closed right after the first block never resumed");
            Instance instance(cx);
            instance.open();
            instance.process(256, Signal::Noise);
            times.close(instance, times.afterBlocks);
        }
    }
    expectNothingLeftRunning(cx, baseline, "after closing them than before");
    // Three rounds make 12 effects with the unresumed case and 9 without it; the warm-up is not
    // counted.
    cx.report.summary(std::to_string((unresumedBlocks ? 4 : 3) * rounds) +
                      " effects closed early; no thread or descriptor left behind; effClose median/longest " +
                      CloseTimes::describe(times.afterOpen, "after effOpen, ") +
                      CloseTimes::describe(times.whileResumed, "resumed before any block, ") +
                      CloseTimes::describe(times.afterBlocks, "after a block"));
}

}  // namespace hosttool
