/*
 * Drives one plug-in through its life and inspects every block it returns. process() puts marks
 * around the channels, fills the input, presets separate outputs with a recognisable value, runs
 * the plug-in and hands over to checkBlock(), which looks for stray writes, unwritten output and
 * non-finite samples and feeds the running hash. The sample rate, the position and the record of
 * non-finite input carry over from block to block. After close() the plug-in object is gone, so
 * nothing that drives it may be called any more.
 */
#include "tools/validate/instance.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>

#include "tools/vst/vst_plugin_instance.h"

namespace hosttool {

namespace {

// Frames of marked memory on each side of every channel: a plug-in that
// writes there has written outside its block.
constexpr int kGuardFrames = 16;
// Behind the block, the marks run this far (the rest of the buffer stays
// unmarked so that thousands of short blocks stay cheap).
constexpr int kTailMarkFrames = 256;
constexpr std::uint32_t kGuardBits = 0x7fa5a5a5u;     // a signalling NaN no arithmetic makes
constexpr std::uint32_t kUnwrittenBits = 0x7fc0beefu;  // a quiet NaN no arithmetic makes

float fromBits(std::uint32_t bits) {
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Marks are compared as bits because they are NaNs, and a NaN is unequal even to itself as a
// float.
std::uint32_t bitsOf(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

std::string rateText(double rate) {
    std::ostringstream text;
    text << rate;
    return text.str();
}

}  // namespace

// Channels with marked guards in front and behind, 64-byte aligned.
class Instance::Buffers {
public:
    // aligned_alloc is specified for sizes that are a multiple of the alignment. The 272 guard and
    // tail frames take 1088 bytes, 17 times 64, so kMaxBlockFrames must stay a multiple of 16
    // frames.
    explicit Buffers(int channels) {
        const std::size_t floats = kGuardFrames + kMaxBlockFrames + kTailMarkFrames;
        for (int c = 0; c < channels; ++c) {
            float* base = static_cast<float*>(std::aligned_alloc(64, floats * sizeof(float)));
            if (base == nullptr) throw std::bad_alloc();
            std::fill_n(base, floats, 0.0f);
            storage_.emplace_back(base);
            // The front guard of 16 floats is exactly 64 bytes, so the pointer given to the
            // plug-in keeps the alignment of the allocation.
            pointers_.push_back(base + kGuardFrames);
        }
    }
    ~Buffers() {
        for (float* base : storage_) std::free(base);
    }
    Buffers(const Buffers&) = delete;
    Buffers& operator=(const Buffers&) = delete;

    float** pointers() { return pointers_.data(); }
    int channels() const { return static_cast<int>(pointers_.size()); }
    float* channel(int c) { return pointers_[static_cast<std::size_t>(c)]; }

    // For 64 frames this marks -16 to -1 and 64 to 319. The count must not exceed kMaxBlockFrames,
    // or the tail would run past the allocation, and overrun() must be given the same count
    // afterwards.
    void mark(int frames) {
        const float guard = fromBits(kGuardBits);
        for (float* p : pointers_) {
            std::fill(p - kGuardFrames, p, guard);
            std::fill(p + frames, p + frames + kTailMarkFrames, guard);
        }
    }
    // The first channel whose guards were written, or -1.
    int overrun(int frames) const {
        for (std::size_t c = 0; c < pointers_.size(); ++c) {
            const float* p = pointers_[c];
            for (int i = -kGuardFrames; i < 0; ++i)
                if (bitsOf(p[i]) != kGuardBits) return static_cast<int>(c);
            for (int i = frames; i < frames + kTailMarkFrames; ++i)
                if (bitsOf(p[i]) != kGuardBits) return static_cast<int>(c);
        }
        return -1;
    }

private:
    std::vector<float*> storage_;
    std::vector<float*> pointers_;
};

// Draws one number from the check's generator to seed the signal, so creating an instance shifts
// the random values that follow.
Instance::Instance(CheckContext& context)
    : context_(context), source_(context.random.next()) {
    const bool vstFormat = context_.source.format() == PluginFormat::Vst;
    const StageScope creating(context_.report, vstFormat ? "creating an instance (VSTPluginMain)"
                                                         : "creating an instance");
    plugin_ = context_.source.create();
    // Both sets get the larger channel count, so one array can serve as input and output in place.
    // At least one channel exists even for a plug-in without inputs.
    const int channels = std::max({plugin_->numInputs(), plugin_->numOutputs(), 1});
    inputs_ = std::make_unique<Buffers>(channels);
    outputs_ = std::make_unique<Buffers>(channels);
    context_.report.add(kInstances, 1);
}

Instance::~Instance() {
    // A check that failed may leave its effects open; they are closed all the
    // same, as a host closes what it created.
    close();
}

// Also null once the instance is closed, since a dynamic_cast of a null pointer gives null.
Plugin* Instance::vst() {
    auto* effect = dynamic_cast<VstPluginInstance*>(plugin_.get());
    return effect != nullptr ? &effect->record() : nullptr;
}

void Instance::close() {
    // Makes a second close harmless, which the destructor relies on after an explicit one.
    if (!plugin_) return;
    const StageScope closing(context_.report, vst() != nullptr ? "closing an instance (effClose)"
                                                               : "closing an instance (deactivate and cleanup)");
    plugin_->close();
    plugin_.reset();
    // Only what has not been reported yet is added, so the count cannot enter the report twice.
    if (nonFiniteAfterGarbage_ > reportedNonFinite_)
        context_.report.add(kNonFiniteAfterGarbage, nonFiniteAfterGarbage_ - reportedNonFinite_);
    reportedNonFinite_ = nonFiniteAfterGarbage_;
}

void Instance::open() { plugin_->open(); }

void Instance::setSampleRate(double rate) {
    // Kept here too, because the test signal, the time information and the failure texts all need
    // the rate.
    sampleRate_ = rate;
    context_.report.sampleRate(rate);
    plugin_->setSampleRate(rate);
}

void Instance::setBlockSize(int frames) { plugin_->setBlockSize(frames); }

void Instance::mains(bool on) { plugin_->mains(on); }

void Instance::resume() { plugin_->resume(); }

void Instance::suspend() { plugin_->suspend(); }

std::string Instance::where(int frames, Signal signal) const {
    const char* time = timeMode == TimeMode::None      ? ", without time information"
                       : timeMode == TimeMode::NoFlags ? ", with time information but no flags"
                                                       : "";
    return "a block of " + std::to_string(frames) + " frames of " + signalName(signal) + " at " +
           rateText(sampleRate_) + " Hz" + time;
}

void Instance::process(int frames, Signal signal, bool inPlace) {
    frames = std::clamp(frames, 0, kMaxBlockFrames);
    Buffers& in = *inputs_;
    Buffers& out = inPlace ? *inputs_ : *outputs_;
    in.mark(frames);
    out.mark(frames);
    // In place, every shared channel is filled, outputs beyond the inputs included. Otherwise a
    // plug-in with one input and two outputs could find marks from an earlier, shorter block in
    // the second channel.
    source_.fill(in.pointers(), std::max(plugin_->numInputs(), inPlace ? in.channels() : 0), frames, signal,
                 sampleRate_);
    if (!inPlace) {
        const float unwritten = fromBits(kUnwrittenBits);
        for (int c = 0; c < out.channels(); ++c) std::fill_n(out.channel(c), frames, unwritten);
    }
    // Stays set for the rest of the instance's life, since a plug-in may carry a bad value in its
    // state into later blocks. It is set before the check, so this block is covered as well.
    if (!isFinite(signal)) sawNonFiniteInput_ = true;
    BlockTime time;
    time.mode = timeMode;
    time.samplePosition = samplePosition_;
    time.sampleRate = sampleRate_;
    time.tempo = tempo;
    time.playing = playing;
    plugin_->process(in.pointers(), out.pointers(), frames, time);
    // Advanced after the call, so the plug-in is told the position of the block's first frame. It
    // moves on even when playing is false.
    samplePosition_ += frames;
    ++blocks_;
    context_.report.add(kBlocks, 1);
    context_.report.add(kFrames, frames);
    context_.report.blockSize(frames);
    checkBlock(frames, signal, inPlace);
}

void Instance::checkBlock(int frames, Signal signal, bool inPlace) {
    Buffers& out = inPlace ? *inputs_ : *outputs_;
    const int overIn = inputs_->overrun(frames);
    // In place there is only the input set, already checked above.
    const int overOut = inPlace ? -1 : outputs_->overrun(frames);
    if (overIn >= 0 || overOut >= 0)
        context_.report.fail(std::string("wrote outside its block, around ") + (overOut >= 0 ? "output " : "input ") +
                             std::to_string(overOut >= 0 ? overOut : overIn) + ", in " + where(frames, signal));
    nonFiniteInLastBlock_ = 0;
    hashOutputs(frames, inPlace);
    for (int c = 0; c < plugin_->numOutputs(); ++c) {
        const float* samples = out.channel(c);
        for (int i = 0; i < frames; ++i) {
            const float v = samples[i];
            if (std::isfinite(v)) continue;
            // Tested before the allowance for non-finite input, so an output left unwritten is
            // reported even after garbage went in. In place no such value was preset.
            if (!inPlace && bitsOf(v) == kUnwrittenBits)
                context_.report.fail("left output " + std::to_string(c) + " unwritten from frame " +
                                     std::to_string(i) + " of " + where(frames, signal));
            if (sawNonFiniteInput_) {
                ++nonFiniteAfterGarbage_;
                ++nonFiniteInLastBlock_;
                continue;
            }
            context_.report.fail("output " + std::to_string(c) + " is " + (std::isnan(v) ? "NaN" : "infinite") +
                                 " at frame " + std::to_string(i) + " of " + where(frames, signal) +
                                 ", with finite input so far");
        }
    }
}

// Goes frame by frame across the channels, so the same samples give the same hash however they are
// cut into blocks.
void Instance::hashOutputs(int frames, bool inPlace) {
    Buffers& out = inPlace ? *inputs_ : *outputs_;
    const int channels = std::min(plugin_->numOutputs(), 2);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            const float v = out.channel(c)[i];
            const std::uint32_t bits = std::isfinite(v) ? bitsOf(v) : 0x7fc00000u;
            // The bytes are taken by shifting, lowest first, so the result does not depend on the
            // machine's byte order.
            for (int b = 0; b < 4; ++b) outputHash = (outputHash ^ ((bits >> (8 * b)) & 0xffu)) * 1099511628211ull;
        }
}

std::vector<std::uint8_t> Instance::saveState(bool bank) { return plugin_->saveState(bank); }

void Instance::restoreState(const std::vector<std::uint8_t>& state, bool bank) { plugin_->restoreState(state, bank); }

std::vector<float> Instance::values() {
    std::vector<float> v;
    for (int i = 0; i < plugin_->numParameters(); ++i) v.push_back(plugin_->parameter(i));
    return v;
}

void Instance::randomiseParameters(Random& random) {
    // Takes one draw per parameter. unit() stays below 1, but rounding to float can give exactly
    // 1.
    for (int i = 0; i < plugin_->numParameters(); ++i) plugin_->setParameter(i, static_cast<float>(random.unit()));
}

}  // namespace hosttool
