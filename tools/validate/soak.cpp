/*
 * Plays a long, seeded run of varied audio through one effect and prints what was counted. The
 * parsed options go to runSoak, which wraps a SoakRun in a check, passes it to runCheck and reads
 * the figures back from the outcome by name. Inside the check, one thread renders segment after
 * segment while the thread that started it asks for texts, values and the state. The two share the
 * instance, a lock around state calls and two stop flags. The plain counters belong to the render
 * thread until it has been joined.
 */
#include "tools/validate/soak.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <mutex>
#include <ostream>

#include "tools/core/command_line.h"
#include "tools/core/host_error.h"
#include "tools/validate/check_helpers.h"
#include "tools/validate/check_runner.h"
#include "tools/validate/plugin_sources.h"
#include "tools/validate/validation_report.h"

namespace hosttool {

namespace {

// These strings are both the keys under which SoakRun adds its figures and the labels runSoak
// looks up and prints. Writer and reader must use the same constant, because a key that is not
// found reads as 0 instead of failing.
constexpr const char* kAudioSeconds = "audio seconds";
constexpr const char* kAutomation = "automation events";
constexpr const char* kPrograms = "program changes";
constexpr const char* kRoundTrips = "state round trips";
constexpr const char* kSwitches = "suspend and resume switches";
constexpr const char* kRateChanges = "rate changes";
constexpr const char* kGarbageSeconds = "seconds of non-finite input";
constexpr const char* kNonFiniteFinite = "non-finite outputs for finite input";
constexpr const char* kNonFiniteGarbage = "non-finite outputs during non-finite input";

// The whole text must be one number: "48k" stops strtod at the k, so end falls short and the text
// is refused. errno is cleared first because strtod sets it on a range error but does not reset it
// on success.
double parseNumber(const std::string& option, const std::string& text, double low, double high) {
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The range test is written as a negated "inside" test so that "nan", which strtod accepts, is
    // refused too: comparisons with NaN are false, and "v < low || v > high" would let it through.
    if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE || !(v >= low && v <= high)) {
        char range[96];
        std::snprintf(range, sizeof range, " wants a number from %g to %g, not '", low, high);
        fail(ExitCode::Usage, option + range + text + "'");
    }
    return v;
}

// The bounds are captured by value, since the returned reader is called after this function has
// ended.
CommandLine::Reading<double> numberFrom(double low, double high) {
    return [low, high](const std::string& option, const std::string& text) {
        return parseNumber(option, text, low, high);
    };
}

// The effect's state calls are the host's own to order: a save, restore and
// save again must not have another save in between, from any thread.
class SoakRun {
public:
    // The parameters start from random values drawn with random_, so the starting point follows
    // from the check's random numbers as the later segments do.
    SoakRun(CheckContext& cx, const SoakOptions& o)
        : cx_(cx), o_(o), instance_(startInstance(cx, o.sampleRate, 512)), random_(cx.random.next()) {
        instance_->randomiseParameters(random_);
    }

    // Runs on the check's own thread: starts the render, asks questions until it is over, joins
    // it, then reports. The figures below the join are missing from the outcome if an exception
    // leaves this method early.
    void run() {
        std::atomic<bool> done{false};
        std::atomic<std::int64_t> questions{0};
        // This thread has a generator of its own. How many questions it asks depends on timing, so
        // drawing from random_ would make the audio thread's choices depend on timing as well, and
        // would be a data race.
        Random random(cx_.random.next());
        Plugin& p = *instance_->vst();
        // The host's other thread asks what a user interface asks, and saves
        // the state now and then, while the audio thread renders.
        CheckThread audio([&] {
            // The destructor raises the flag on a normal return and on an exception alike. Without
            // that, a render that throws would leave the loop below waiting for ever.
            struct Done {
                std::atomic<bool>& flag;
                ~Done() { flag = true; }
            } marksDone{done};
            render();
        });
        // Declared after the thread, so that leaving early stops the render before the join.
        struct Abandon {
            std::atomic<bool>& flag;
            ~Abandon() { flag = true; }
        } stopsRender{abandoned_};
        while (!done.load()) {
            // With no parameters the upper bound would be -1, so the index is then fixed at 0.
            const int index = p.numParams() > 0 ? random.between(0, p.numParams() - 1) : 0;
            // Cleared on every pass, so no text is left over from an earlier question. The size is
            // far above the lengths VST 2.4 gives for these texts, which leaves room for an effect
            // that writes more.
            char text[1024] = {};
            switch (random.between(0, 3)) {
                case 0: p.dispatch(effGetParamDisplay, index, 0, text); break;
                case 1: p.dispatch(effGetProgramName, 0, 0, text); break;
                case 2:
                    if (!std::isfinite(p.parameter(index)))
                        cx_.report.fail("getParameter " + std::to_string(index) + " is not a number");
                    break;
                case 3: {
                    // The lock is held through expectState as well as the save, so the audio
                    // thread cannot start a save or a round trip in between. Rendering does not
                    // take this lock, so the state is saved while blocks are being processed.
                    const std::lock_guard<std::mutex> lock(stateCalls_);
                    expectState(cx_, *instance_, instance_->saveState(), "from the host's other thread");
                    break;
                }
            }
            questions.fetch_add(1, std::memory_order_relaxed);
        }
        // From here on no other thread renders, so suspending the effect and reading the plain
        // counters need no lock.
        audio.join();
        cx_.report.add(kThreadOperations, questions.load());
        instance_->suspend();
        // The cast drops the fraction: 90.7 seconds are reported as 90.
        cx_.report.add(kAudioSeconds, static_cast<std::int64_t>(seconds_));
        cx_.report.add(kGarbageSeconds, static_cast<std::int64_t>(garbageSeconds_));
        cx_.report.add(kNonFiniteFinite, nonFiniteFinite_);
        cx_.report.add(kNonFiniteGarbage, nonFiniteGarbage_);
        char hash[32];
        std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(instance_->outputHash));
        cx_.report.info("output hash", hash);
        // Non-finite output during non-finite input is reported above as a figure, but does not
        // fail the soak.
        if (nonFiniteFinite_ > 0)
            cx_.report.fail(std::to_string(nonFiniteFinite_) + " non-finite outputs for finite input");
        cx_.report.summary("held");
    }

private:
    void render() {
        const double total = o_.minutes * 60.0;
        // Starting at -1 makes the first pass differ from minute 0, so the stage "minute 1" is set
        // before any audio is rendered.
        int minute = -1;
        // The stop flag is looked at between segments, not between blocks, so an abandoned render
        // still finishes its current segment of up to about 20 seconds of audio.
        while (seconds_ < total && !abandoned_.load()) {
            // The stage changes where a segment starts. If one starts at 59 s and lasts 15 s, the
            // next starts at about 74 s, where 74 / 60 truncates to 1 and the stage becomes
            // "minute 2".
            if (static_cast<int>(seconds_ / 60.0) != minute) {
                minute = static_cast<int>(seconds_ / 60.0);
                cx_.report.stage("minute " + std::to_string(minute + 1));
            }
            // Segments last from 2 to 20 seconds, and the last one is shortened to what remains of
            // the total.
            segment(std::min(total - seconds_, 2.0 + 18.0 * random_.unit()));
        }
    }

    // A stretch of one kind of input and time information, with a host's
    // doings at its start and automation all through it.
    void segment(double length) {
        // Repeated entries act as weights: bursts fill 4 of the 11 places, tones 2 and the other
        // signals 1 each.
        static const std::vector<Signal> finite = {Signal::Bursts, Signal::Bursts, Signal::Bursts, Signal::Bursts,
                                                   Signal::Tone,   Signal::Tone,   Signal::Noise,  Signal::Silence,
                                                   Signal::Square, Signal::Dc,     Signal::Denormal};
        static const std::vector<Signal> garbage = {Signal::Nan, Signal::Infinity, Signal::Sprinkled};
        const bool bad = random_.chance(0.05);
        const Signal signal = bad ? random_.pick(garbage) : random_.pick(finite);
        // A non-finite stretch is cut to between 0.1 and 1 second, so that nearly all of the soak
        // has finite input, for which the output is judged.
        if (bad) length = std::min(length, 0.1 + 0.9 * random_.unit());

        // One draw splits three ways: below 0.8 gives full time information, from 0.8 to 0.9
        // information without flags, and the rest none.
        const double u = random_.unit();
        instance_->timeMode = u < 0.8 ? TimeMode::Full : u < 0.9 ? TimeMode::NoFlags : TimeMode::None;
        instance_->tempo = static_cast<double>(random_.between(60, 180));
        instance_->playing = random_.chance(0.85);

        // Kept so that the rate can be put back at the end. A new rate thus lasts for one segment,
        // and the soak returns to the rate it was started with.
        const double base = instance_->sampleRate();
        bool rateChanged = false;
        if (random_.chance(0.08)) {
            changeRate(random_.pick(kStandardRates));
            rateChanged = true;
        }
        if (random_.chance(0.1)) storm();
        if (random_.chance(0.1) && instance_->plugin().numPrograms() > 0) {
            instance_->plugin().selectProgram(random_.between(0, instance_->plugin().numPrograms() - 1));
            cx_.report.add(kPrograms, 1);
        }
        if (random_.chance(0.1)) roundTrip();
        // In about one segment of twenty nothing is automated, and the state must be the same at
        // its end as at its start. This catches an effect whose saved state drifts merely because
        // it processes audio.
        const bool untouched = random_.chance(0.05);
        std::vector<std::uint8_t> before;
        // Saved after the program change and the round trip above, since a new program may rightly
        // change the state. From here to the second save, this thread does nothing but process
        // blocks.
        if (untouched) before = save();

        double done = 0.0;
        while (done < length) {
            if (!untouched && random_.chance(0.15)) automate();
            // Four blocks in five have 32 to 1024 frames, 15 in 100 have any size from 1 to
            // kMaxBlockFrames, 3 in 100 have one of three fixed sizes, and 2 in 100 are empty. An
            // empty block adds no time, so the loop ends through the others.
            const double r = random_.unit();
            int frames;
            if (r < 0.8) frames = random_.octaves(32, 1024);
            else if (r < 0.95) frames = random_.octaves(1, kMaxBlockFrames);
            else if (r < 0.98) frames = random_.pick(std::vector<int>{752, 272, 1024});
            else frames = 0;
            block(frames, signal);
            done += frames / instance_->sampleRate();
        }
        if (untouched) {
            expectSameState(cx_, *instance_, before, save(), "state saved again after a segment without automation");
            cx_.report.add(kRoundTrips, 1);
        }
        // Must come after the comparison above, so that the return to the old rate does not fall
        // between the two saves.
        if (rateChanged) changeRate(base);
        if (bad) garbageSeconds_ += length;
    }

    // The output is counted by the signal of the current block alone. Non-finite values that
    // linger into a later segment with finite input therefore go to the total that fails the soak.
    void block(int frames, Signal signal) {
        instance_->process(frames, signal);
        const int n = instance_->nonFiniteInLastBlock();
        (isFinite(signal) ? nonFiniteFinite_ : nonFiniteGarbage_) += n;
        seconds_ += frames / instance_->sampleRate();
    }

    void automate() {
        PluginInstance& p = instance_->plugin();
        if (p.numParameters() == 0) return;
        const int index = random_.between(0, p.numParameters() - 1);
        p.setParameter(index, static_cast<float>(random_.unit()));
        cx_.report.add(kAutomation, 1);
    }

    // The one draw decides both calls, so a suspend here is matched by a resume. In the other half
    // of the cases the rate changes without a suspend around it. A segment that changes its rate
    // counts two changes, there and back.
    void changeRate(double rate) {
        const bool suspend = random_.chance(0.5);
        if (suspend) instance_->suspend();
        instance_->setSampleRate(rate);
        if (suspend) instance_->resume();
        cx_.report.add(kRateChanges, 1);
    }

    // The loop runs at least once and each pass ends in a resume, so the effect is running again
    // when the next block is processed.
    void storm() {
        const int switches = random_.between(1, 6);
        for (int i = 0; i < switches; ++i) {
            // Mostly whole switches; now and then a second resume.
            if (random_.chance(0.8)) instance_->suspend();
            instance_->resume();
        }
        cx_.report.add(kSwitches, 2 * switches);
    }

    // Takes the lock itself, so it must not be called with stateCalls_ already held: std::mutex is
    // not recursive. That is why roundTrip calls saveState directly.
    std::vector<std::uint8_t> save() {
        const std::lock_guard<std::mutex> lock(stateCalls_);
        return instance_->saveState();
    }

    // One lock covers save, restore and second save. Locking them separately would let the other
    // thread's save in between, which is what the mutex exists to prevent.
    void roundTrip() {
        const std::lock_guard<std::mutex> lock(stateCalls_);
        const std::vector<std::uint8_t> saved = instance_->saveState();
        instance_->restoreState(saved);
        expectSameState(cx_, *instance_, saved, instance_->saveState(), "state restored mid-stream and saved again");
        cx_.report.add(kRoundTrips, 1);
    }

    CheckContext& cx_;
    const SoakOptions& o_;
    std::unique_ptr<Instance> instance_;
    // Once the constructor is done, only the audio thread draws from it, so it needs no lock.
    Random random_;
    std::mutex stateCalls_;
    // This and the three counters below are written by the audio thread and read by run() after
    // the join, so they need not be atomic.
    double seconds_ = 0.0;
    double garbageSeconds_ = 0.0;
    std::int64_t nonFiniteFinite_ = 0;
    std::int64_t nonFiniteGarbage_ = 0;
    std::atomic<bool> abandoned_{false};  // the other thread failed: the render stops
};

std::int64_t figureOf(const CheckOutcome& o, const char* name) {
    const auto it = o.figures.find(name);
    return it != o.figures.end() ? it->second : 0;
}

}  // namespace

// Throws on a bad option, or when there is not exactly one plug-in.
SoakOptions parseSoakOptions(const std::vector<std::string>& args) {
    SoakOptions o;
    CommandLine line("soak");
    line.number<double>("--minutes", numberFrom(0.01, 100000.0), [&](double minutes) { o.minutes = minutes; });
    line.number<double>("--rate", numberFrom(8000.0, 192000.0), [&](double rate) { o.sampleRate = rate; });
    // The seed is read as a double. The limit of 1e15 is below 2^53, so whole numbers in the range
    // are held exactly, while a fraction is dropped: 2.7 becomes 2.
    line.number<double>("--seed", numberFrom(0.0, 1e15),
                        [&](double seed) { o.seed = static_cast<std::uint64_t>(seed); });
    line.flag("-h,--help", [&] { o.help = true; });
    const std::vector<std::string> positional = line.parse(args);
    // Comes before the count of plug-ins, so that "soak --help" works without one.
    if (o.help) return o;
    if (positional.size() != 1) fail(ExitCode::Usage, "soak: give one plug-in (see soak --help)");
    o.pluginPath = positional[0];
    return o;
}

int runSoak(const SoakOptions& o, std::ostream& out) {
    if (o.help) {
        out << "usage: morrowvane-host soak PLUGIN.so [--minutes M] [--rate HZ] [--seed N]\n\n"
               "Renders M minutes of audio (default 60) at HZ (default 48000) through one effect:\n"
               "takes, tones, noise, squares, DC and denormals with now and then NaN and\n"
               "infinities, automation of every parameter, program changes, time information\n"
               "of every kind, blocks of 0 to 8192 frames, rate changes, suspend and resume\n"
               "storms, state round trips, and a second thread asking for texts, values and\n"
               "the state meanwhile. Fails on non-finite output for finite input.\n";
        return 0;
    }
    // Its second thread asks what only a VST effect answers.
    if (formatOf(o.pluginPath) != PluginFormat::Vst)
        fail(ExitCode::Usage, "soak: '" + o.pluginPath + "' is an LV2 plug-in; soak takes VST 2.4 plug-ins only "
                              "(validate takes both)");
    RunSettings settings;
    settings.pluginPath = o.pluginPath;
    settings.seed = o.seed;
    settings.level = 1;
    // A hang detector, never a speed limit: generous even under emulation.
    settings.timeoutSeconds = std::max(3600.0, o.minutes * 600.0);
    // The lambda holds a reference to the options, which is enough because runCheck is called
    // while they still exist.
    const ValidationCheck check{"soak", "a long render with the battery's abuse mixed in", [&o](CheckContext& cx) {
                             SoakRun run(cx, o);
                             run.run();
                         }};
    out << "soak of " << o.pluginPath << ": " << o.minutes << " minutes of audio at " << o.sampleRate
        << " Hz, seed " << o.seed << "\n";
    // The check runs in a child process, which would otherwise inherit the buffered heading and
    // could write it a second time.
    out.flush();
    const CheckOutcome outcome = runCheck(check, settings);
    const auto sizes = outcome.blockSizes;
    const auto rates = outcome.sampleRates;
    out << (outcome.status == CheckStatus::Fail ? "FAIL: " + outcome.reason() : std::string("held")) << "\n";
    printPluginOutput(outcome, out);
    out << "  audio: " << figureOf(outcome, kAudioSeconds) << " s, " << figureOf(outcome, kFrames) << " frames in "
        << figureOf(outcome, kBlocks) << " blocks";
    if (!sizes.empty()) out << " of " << *sizes.begin() << ".." << *sizes.rbegin() << " frames";
    if (!rates.empty()) out << ", at " << *rates.begin() << ".." << *rates.rbegin() << " Hz";
    out << "\n";
    for (const char* name : {kAutomation, kPrograms, kRoundTrips, kSwitches, kRateChanges, kThreadOperations})
        out << "  " << name << ": " << figureOf(outcome, name) << "\n";
    out << "  " << kGarbageSeconds << ": " << figureOf(outcome, kGarbageSeconds) << ", with "
        << figureOf(outcome, kNonFiniteGarbage) << " non-finite outputs\n";
    out << "  " << kNonFiniteFinite << ": " << figureOf(outcome, kNonFiniteFinite) << "\n";
    for (const auto& [key, value] : outcome.info)
        if (key == "output hash") out << "  output hash: " << value << "\n";
    // Comes last among the numbers because fixed and setprecision stay set on the stream: put
    // earlier, they would turn a rate of 44100 into 44100.0.
    out << "  wall time: " << std::fixed << std::setprecision(1) << outcome.seconds << " s\n";
    // A load failure is recognised by how its message begins, so the wording is part of the
    // contract: changing it where the message is made would turn exit status 3 into 1. With
    // position 0, rfind tests the prefix and nothing further.
    if (outcome.status == CheckStatus::Fail && outcome.failure.rfind("plug-in '", 0) == 0)
        return static_cast<int>(ExitCode::PluginLoad);
    return outcome.status == CheckStatus::Fail ? static_cast<int>(ExitCode::Failure) : 0;
}

}  // namespace hosttool
