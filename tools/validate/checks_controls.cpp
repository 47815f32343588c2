// Parameters, programs and their texts, alone and from a second thread while
// the first one processes.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "tools/validate/check_helpers.h"
#include "tools/validate/checks.h"

namespace hosttool {

namespace {

// Room for any text answer; plug-ins overrun the interface's short limits.
constexpr std::size_t kTextRoom = 1024;

// The default keeps a failure message readable for an opcode that is not listed.
const char* opcodeName(VstInt32 opcode) {
    switch (opcode) {
        case effGetParamDisplay: return "effGetParamDisplay";
        case effGetParamName: return "effGetParamName";
        case effGetParamLabel: return "effGetParamLabel";
        case effGetProgramName: return "effGetProgramName";
        case effGetProgramNameIndexed: return "effGetProgramNameIndexed";
        default: return "a text request";
    }
}

// A text answer into a marked buffer: fails when the plug-in left it without
// a terminator. Safe from any thread.
std::string checkedText(CheckContext& cx, Plugin& plugin, VstInt32 opcode, VstInt32 index) {
    char buffer[kTextRoom];
    // The filler is not zero, so a terminator found later was written by the plug-in, apart from
    // the one set next. Three letters copied without a terminator are followed by filler up to the
    // end, and the search finds nothing.
    std::memset(buffer, 0x55, sizeof buffer);
    // A plug-in that writes nothing therefore answers with an empty text, which passes.
    buffer[0] = '\0';
    plugin.dispatch(opcode, index, 0, buffer);
    const void* end = std::memchr(buffer, '\0', sizeof buffer);
    if (end == nullptr)
        cx.report.fail(std::string(opcodeName(opcode)) + " " + std::to_string(index) +
                       " wrote a text of 1024 bytes or more without a terminator");
    // Reads up to the first zero, so it depends on fail() having left the function when there was
    // none.
    return std::string(buffer);
}

// Infinities fail here just like NaN. The range is left to the caller: -0.5 passes and is
// returned.
float checkedValue(CheckContext& cx, PluginInstance& plugin, int index, const std::string& after) {
    const float v = plugin.parameter(index);
    if (!std::isfinite(v))
        cx.report.fail("getParameter " + std::to_string(index) + " is not a number after " + after);
    return v;
}

// Sets this parameter from its own display text, as a host's text entry does.
void typeDisplayText(CheckContext& cx, Instance& instance, int index) {
    // Needs an instance whose vst() is not null.
    Plugin& plugin = *instance.vst();
    std::string text = checkedText(cx, plugin, effGetParamDisplay, index);
    // Neither the answer to this request nor a change of the value is judged; the parameter only
    // has to stay finite afterwards.
    plugin.dispatch(effString2Parameter, index, 0, text.data());
    checkedValue(cx, instance.plugin(), index, "typing its display text back");
}

// A format without parameter texts: each parameter across its range, a block
// after each value, as the plug-in hears a change only in a block.
void checkParameterValues(CheckContext& cx, Instance& instance) {
    PluginInstance& p = instance.plugin();
    // Parameters past the first 1024 are left out, and the summary gives the capped number.
    const int count = std::min(p.numParameters(), 1024);
    for (int i = 0; i < count; ++i) {
        cx.report.stage("parameter " + std::to_string(i));
        for (const float v : {0.0f, 1.0f, 0.5f, static_cast<float>(cx.random.unit())}) {
            p.setParameter(i, v);
            checkedValue(cx, p, i, "a set to " + std::to_string(v));
            instance.process(64, Signal::Noise);
        }
    }
    instance.process(512, Signal::Tone);
    instance.suspend();
    cx.report.summary(plural(count, "parameter", "parameters") +
                      " at 0, 1, 0.5 and a random value of their ranges, a block after each");
}

}  // namespace

void checkParameters(CheckContext& cx) {
    auto instance = startInstance(cx, 44100, 512);
    // Without a VST interface there are no names, labels or display texts to ask for, so the
    // values are tested by themselves.
    if (instance->vst() == nullptr) {
        checkParameterValues(cx, *instance);
        return;
    }
    Plugin& p = *instance->vst();
    const int count = std::min(p.numParams(), 1024);
    int outside = 0, sets = 0;
    for (int i = 0; i < count; ++i) {
        cx.report.stage("parameter " + std::to_string(i));
        checkedText(cx, p, effGetParamName, i);
        checkedText(cx, p, effGetParamLabel, i);
        for (const float v : {0.0f, 1.0f, 0.5f, static_cast<float>(cx.random.unit())}) {
            p.setParameter(i, v);
            ++sets;
            const float got = checkedValue(cx, instance->plugin(), i, "a set to " + std::to_string(v));
            // Counted rather than failed at once, so that the remaining parameters are still
            // tried; the total becomes one warning.
            if (got < 0.0f || got > 1.0f) ++outside;
            checkedText(cx, p, effGetParamDisplay, i);
        }
        // Comes after the loop over the values, so the text typed back is that of the random
        // value.
        typeDisplayText(cx, *instance, i);
        // The changes of eight parameters gather before a block hears them. With 20 parameters,
        // blocks follow numbers 7 and 15, and the block after the loop takes in the last four.
        if (i % 8 == 7) instance->process(256, Signal::Noise);
    }
    instance->process(512, Signal::Tone);
    instance->suspend();
    if (outside > 0)
        cx.report.warn(std::to_string(outside) + " of " + std::to_string(sets) +
                       " values read back lie outside 0..1");
    cx.report.summary(plural(count, "parameter", "parameters") +
                      " at 0, 1, 0.5 and a random value, with names, labels and display texts, each typed back");
}

void checkParameterFlip(CheckContext& cx) {
    auto instance = startInstance(cx, 44100, 512);
    PluginInstance& p = instance->plugin();
    if (p.numParameters() == 0) {
        cx.report.summary("no parameters to flip");
        return;
    }
    // The value to return to is read before the first flip, as there is no other record of it.
    const float original = checkedValue(cx, p, 0, "opening");
    const int prepares = cx.scaled(20, 60, 200);
    for (int k = 0; k < prepares; ++k) {
        cx.report.stage("prepare " + std::to_string(k + 1));
        // Ends on the original value, so that each prepare starts from the same setting and the
        // comparison after the loop has a meaning.
        const auto flip = [&] {
            p.setParameter(0, 0.0f);
            p.setParameter(0, 1.0f);
            p.setParameter(0, original);
        };
        instance->suspend();
        // A new rate makes the next resume prepare; the flip comes before it
        // or right after it.
        instance->setSampleRate(k % 4 == 0 ? 44100.0 : everydayRate(cx.random));
        // Even rounds flip while suspended, odd ones between the resume and its first block.
        // Rounds 0, 4, 8 and so on, which set 44100 Hz, are all even and so flip while suspended.
        if (k % 2 == 0) flip();
        instance->resume();
        if (k % 2 == 1) flip();
        randomBlock(*instance, cx.random, 512);
        randomBlock(*instance, cx.random, 512);
    }
    instance->suspend();
    const float now = checkedValue(cx, p, 0, "the flips");
    // Allows for rounding in the plug-in's own storage: 0.5 read back as 0.5000005 passes, as
    // 0.500002 it warns.
    if (std::fabs(now - original) > 1e-6f)
        cx.report.warn("parameter 0 was " + std::to_string(original) + " and reads " + std::to_string(now) +
                       " after being set back to it");
    cx.report.summary(std::to_string(prepares) + " prepares, parameter 0 to 0, 1 and back around each");
}

void checkPrograms(CheckContext& cx) {
    auto instance = startInstance(cx, 44100, 512);
    PluginInstance& p = instance->plugin();
    Plugin* vst = instance->vst();
    const char* programs = vst != nullptr ? "program" : "preset";
    // At most 256 programs are tried, and the summary and the warning count by this capped number.
    const int count = std::min(p.numPrograms(), 256);
    if (count == 0) {
        cx.report.summary(std::string("no ") + programs + "s");
        return;
    }
    int elsewhere = 0;
    for (int program = 0; program < count; ++program) {
        // The inner brackets make a std::string first; without them two char pointers would be
        // added, which does not compile.
        cx.report.stage(programs + (" " + std::to_string(program)));
        p.selectProgram(program);
        if (vst != nullptr) {
            // Another answer is only counted, and the names below are checked for their
            // terminator, not for what they say.
            if (vst->dispatch(effGetProgram) != program) ++elsewhere;
            checkedText(cx, *vst, effGetProgramName, 0);
            checkedText(cx, *vst, effGetProgramNameIndexed, program);
        }
        // Selecting a program can change any parameter, so all of them are read again, with no cap
        // on their number.
        for (int i = 0; i < p.numParameters(); ++i) checkedValue(cx, p, i, std::string("a ") + programs + " change");
        randomBlock(*instance, cx.random, 512);
        randomBlock(*instance, cx.random, 512);
    }
    instance->suspend();
    if (elsewhere > 0)
        cx.report.warn("effGetProgram named another program after " + std::to_string(elsewhere) + " of " +
                       std::to_string(count) + " selections");
    cx.report.summary(vst != nullptr ? plural(count, "program", "programs") + " selected, named, read and processed"
                                     : plural(count, "preset", "presets") + " selected, read and processed");
}

void checkThreadedControls(CheckContext& cx) {
    auto instance = startInstance(cx, 48000, 256);
    // Used without a null test, so this check must run only where vst() exists; its row in the
    // table excludes LV2.
    Plugin& p = *instance->vst();
    const int params = p.numParams();
    const int programs = p.numPrograms();
    const bool chunks = p.usesChunks();
    const int blocks = cx.scaled(400, 2000, 10000);
    const std::int64_t minimum = cx.scaled(3000, 15000, 80000);
    // Saved before the thread starts, so a restore may come up before the first save. From then on
    // only the second thread uses `state` and `stateIsBank`, so they need no lock.
    std::vector<std::uint8_t> state = instance->saveState();
    bool stateIsBank = true;
    // A separate generator, as the first thread draws from cx.random for its blocks at the same
    // time.
    Random random(cx.random.next());
    std::atomic<bool> stop{false}, ended{false};
    std::atomic<std::int64_t> operations{0};

    CheckThread controls([&] {
        // The destructor sets the flag even when an exception ends the thread. Without it the loop
        // below could wait for operations that no longer come.
        struct Ended {
            std::atomic<bool>& flag;
            ~Ended() { flag = true; }
        } marksEnd{ended};
        while (!stop.load(std::memory_order_relaxed)) {
            const int index = params > 0 ? random.between(0, params - 1) : 0;
            switch (random.between(0, 7)) {
                case 0: p.setParameter(index, static_cast<float>(random.unit())); break;
                case 1:
                    if (params > 0) checkedValue(cx, instance->plugin(), index, "a set from the second thread");
                    checkedText(cx, p, effGetParamDisplay, index);
                    break;
                case 2:
                    checkedText(cx, p, effGetParamName, index);
                    checkedText(cx, p, effGetParamLabel, index);
                    break;
                case 3:
                    if (programs > 0) p.setProgram(random.between(0, programs - 1));
                    break;
                case 4:
                    checkedText(cx, p, effGetProgramName, 0);
                    p.dispatch(effGetProgram);
                    break;
                case 5:
                    if (chunks) {
                        // The kind is kept beside the bytes, as the restore has to be told whether
                        // they hold a bank.
                        stateIsBank = random.chance(0.7);
                        state = instance->saveState(stateIsBank);
                    }
                    break;
                case 6:
                    if (chunks && !state.empty()) instance->restoreState(state, stateIsBank);
                    break;
                case 7:
                    if (params > 0) typeDisplayText(cx, *instance, index);
                    break;
            }
            // Counts a turn even if it had nothing to do for want of programs or chunks, so the
            // minimum is reached with any plug-in. Relaxed order is enough for a bare count.
            operations.fetch_add(1, std::memory_order_relaxed);
        }
    });
    // Declared after the thread, so that leaving early stops it before the join.
    struct Stop {
        std::atomic<bool>& flag;
        ~Stop() { flag = true; }
    } stopsControls{stop};

    cx.report.stage("blocks while a second thread sets parameters, programs and state");
    int done = 0;
    // Both goals have to be met: with 400 blocks done but 1200 of 3000 operations, the blocks go
    // on.
    while ((done < blocks || operations.load() < minimum) && !ended.load()) {
        randomBlock(*instance, cx.random, 256);
        ++done;
    }
    // Has to be set before the join, as the destructor of `stopsControls` runs only on leaving the
    // function and the join would wait for ever.
    stop = true;
    controls.join();
    // Comes after the join, so no call from the second thread can overlap the suspend, and the
    // count reported below is final.
    instance->suspend();
    cx.report.add(kThreadOperations, operations.load());
    cx.report.summary(std::to_string(operations.load()) +
                      " parameter, program, state and text operations from a second thread during " +
                      std::to_string(done) + " blocks");
}

}  // namespace hosttool
