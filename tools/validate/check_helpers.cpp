/*
 * Shared steps for the checks: drawing rates and input, starting an instance, and comparing states
 * and process resources. The comparisons return nothing: a mismatch goes to the reporter's fail,
 * which throws, so code after such a call runs only when it held. The random helpers draw from the
 * generator they are handed, so changing the order or number of draws changes what a given seed
 * produces afterwards.
 */
#include "tools/validate/check_helpers.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace hosttool {

const std::vector<double> kStandardRates = {8000,  11025, 16000, 22050,  32000, 44100,
                                            48000, 88200, 96000, 176400, 192000};

// The chance is drawn first and decides which second draw follows.
double anyRate(Random& random) {
    if (random.chance(0.75)) return random.pick(kStandardRates);
    return static_cast<double>(random.between(8000, 192000));
}

double everydayRate(Random& random) {
    static const std::vector<double> rates = {22050, 32000, 44100, 48000};
    return random.pick(rates);
}

// The kinds are listed by hand, so a new Signal is not picked until it is added here; it must be
// finite to belong.
Signal finiteSignal(Random& random) {
    static const std::vector<Signal> signals = {Signal::Silence, Signal::Noise,  Signal::Tone,    Signal::Bursts,
                                                Signal::Square,  Signal::Dc,     Signal::Denormal};
    return random.pick(signals);
}

void randomBlock(Instance& instance, Random& random, int largest, bool inPlace) {
    const int frames = random.octaves(1, largest);
    const Signal signal = finiteSignal(random);
    instance.process(frames, signal, inPlace);
}

// The caller owns the instance. If a step throws, the unique_ptr destroys the half-started one.
std::unique_ptr<Instance> startInstance(CheckContext& context, double rate, int blockSize) {
    auto instance = std::make_unique<Instance>(context);
    instance->open();
    instance->configure(rate, blockSize);
    instance->resume();
    return instance;
}

namespace {

// Takes whole floats only: 10 bytes give 2 values and the last 2 bytes are dropped. Copying avoids
// reading a byte buffer through a float pointer, and an empty vector is skipped because its data()
// may be null.
std::vector<float> valuesIn(const std::vector<std::uint8_t>& bytes) {
    std::vector<float> values(bytes.size() / sizeof(float));
    if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}

}  // namespace

void expectSameState(CheckContext& context, Instance& instance, const std::vector<std::uint8_t>& expected,
                     const std::vector<std::uint8_t>& actual, const std::string& what) {
    if (expected == actual) return;
    // A VST plug-in without chunks has its parameter values as its state, so rounding is allowed;
    // in the remaining cases the bytes must match.
    if (instance.vst() != nullptr && !instance.plugin().keepsState()) {
        expectSameValues(context, valuesIn(expected), valuesIn(actual), what);
        return;
    }
    // Stops at the first difference or at the shorter end: 100 bytes that became 90 with the same
    // start are reported as different from byte 90.
    std::size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
    // fail does not return, so the second message is reached only when the sizes differ.
    if (expected.size() == actual.size())
        context.report.fail(what + ": " + std::to_string(expected.size()) + " bytes, different from byte " +
                            std::to_string(at));
    context.report.fail(what + ": " + std::to_string(expected.size()) + " bytes became " +
                        std::to_string(actual.size()) + ", different from byte " + std::to_string(at));
}

void expectSameValues(CheckContext& context, const std::vector<float>& expected, const std::vector<float>& actual,
                      const std::string& what) {
    for (std::size_t i = 0; i < expected.size() && i < actual.size(); ++i) {
        // Plain equality comes first because two equal infinities have a difference that is not a
        // number, which no tolerance accepts. 0.5 and 0.5000005 pass as the same; 0.5 and 0.50001
        // do not.
        const bool same = expected[i] == actual[i] || std::fabs(expected[i] - actual[i]) <= 1e-6f ||
                          (std::isnan(expected[i]) && std::isnan(actual[i]));
        if (!same)
            context.report.fail(what + ": parameter " + std::to_string(i) + " was " + std::to_string(expected[i]) +
                                " and is " + std::to_string(actual[i]));
    }
}

void expectState(CheckContext& context, Instance& instance, const std::vector<std::uint8_t>& state,
                 const std::string& when) {
    if (state.empty() && instance.plugin().keepsState())
        context.report.fail("keeps its state in chunks but gave none " + when);
}

// Looks again up to 200 times, 10 ms apart, so about 2 s at most. Counts below the baseline are
// settled too.
ProcessResources settledResources(const ProcessResources& baseline) {
    ProcessResources now = ProcessResources::now();
    for (int i = 0; i < 200 && (now.threads > baseline.threads || now.fileDescriptors > baseline.fileDescriptors);
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        now = ProcessResources::now();
    }
    return now;
}

// Threads are judged first; as fail throws, extra descriptors are named only when no extra thread
// is left.
void expectNothingLeftRunning(CheckContext& context, const ProcessResources& baseline, const std::string& after) {
    const ProcessResources now = settledResources(baseline);
    if (now.threads > baseline.threads)
        context.report.fail(plural(now.threads - baseline.threads, "more thread", "more threads") + " running " +
                            after);
    if (now.fileDescriptors > baseline.fileDescriptors)
        context.report.fail(plural(now.fileDescriptors - baseline.fileDescriptors, "more file descriptor",
                                   "more file descriptors") +
                            " open " + after);
}

// Only 1 takes the singular, so a count of 0 reads as "0 more threads".
std::string plural(std::int64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace hosttool
