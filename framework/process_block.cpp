// One audio block made safe and self-contained before the effect sees it,
// whatever format the host speaks. Runs on the host's audio thread, so nothing
// here allocates, locks or calls the system; the format layer's transport and
// MIDI hand-off are the only calls out.
#include <algorithm>

#include "framework/flush_to_zero.h"
#include "framework/plugin.h"

namespace zrn {

namespace {

// Handed to the effect in place of a channel array the host passed as null, so
// that an effect indexing its channels finds them absent instead of faulting.
constexpr std::int32_t kNullChannelCount = 64;
float* const kNullChannels[kNullChannelCount] = {};

// In place, so the queue never needs scratch memory; an event moves before
// another only when its offset is strictly smaller, which keeps equal offsets
// in arrival order.
void sortByOffset(MidiEvent* events, std::int32_t count) {
    for (std::int32_t i = 1; i < count; ++i) {
        const MidiEvent moving = events[i];
        std::int32_t j = i;
        for (; j > 0 && events[j - 1].deltaFrames > moving.deltaFrames; --j) events[j] = events[j - 1];
        events[j] = moving;
    }
}

void clampOffsets(MidiEvent* events, std::int32_t count, std::int32_t frames) {
    for (std::int32_t i = 0; i < count; ++i)
        if (events[i].deltaFrames >= frames) events[i].deltaFrames = frames - 1;
}

bool isInputChannel(const float* channel, float* const* inputs, std::int32_t numInputs) {
    if (inputs == nullptr) return false;
    for (std::int32_t i = 0; i < numInputs; ++i)
        if (inputs[i] == channel) return true;
    return false;
}

// In-place outputs keep the input samples; every other output starts silent.
void clearOutputs(float* const* outputs, std::int32_t numOutputs, float* const* inputs,
                  std::int32_t numInputs, std::int32_t frames) {
    if (outputs == nullptr) return;
    for (std::int32_t i = 0; i < numOutputs; ++i) {
        float* channel = outputs[i];
        if (channel != nullptr && !isInputChannel(channel, inputs, numInputs)) std::fill_n(channel, frames, 0.0f);
    }
}

}  // namespace

void Plugin::processBlock(float** inputs, float** outputs, std::int32_t frames, BlockHost& host) {
    const FlushToZeroScope flushToZero;

    if (!prepared) {
        try {
            prepare(blockSize >= 1 ? blockSize : frames, sampleRate);
            prepared = true;
        } catch (...) {
            // The effect's memory (its rings) could not be had: the block runs
            // silent, a pending change waits, and the next block tries again.
        }
    }
    if (prepared && stateChanged.exchange(false, std::memory_order_acq_rel)) reset();
    if (frames > blockSize) blockSize = frames;

    ProcessContext context;
    context.inputs = inputs != nullptr ? inputs : kNullChannels;
    context.outputs = outputs != nullptr ? outputs : kNullChannels;
    context.numInputs = inputs != nullptr ? numInputs : std::min(numInputs, kNullChannelCount);
    context.numOutputs = outputs != nullptr ? numOutputs : std::min(numOutputs, kNullChannelCount);
    context.numFrames = frames;

    const std::int32_t midiCount = std::clamp(midiInCount, 0, kMidiQueueCapacity);
    sortByOffset(midiIn, midiCount);
    clampOffsets(midiIn, midiCount, frames);
    context.midiEvents = midiIn;
    context.numMidiEvents = midiCount;
    context.sampleRate = sampleRate;
    host.readTransport(context);

    clearOutputs(outputs, numOutputs, inputs, numInputs, frames);
    midiOutCount = 0;
    if (prepared) process(context);
    midiInCount = 0;

    // An effect must not queue more than the queue holds; a larger count is cut
    // so that the host block is never overrun.
    const std::int32_t outCount = std::min(midiOutCount, kMidiQueueCapacity);
    if (outCount > 0 && sendsMidi) host.sendMidi(midiOut, outCount);
    midiOutCount = 0;
}

}  // namespace zrn
