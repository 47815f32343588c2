// One effect of the plug-in under test, driven as a host drives it, with every
// block checked on the way: nothing written outside the block, every output
// written, and every output sample finite while the input has been.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/core/plugin_instance.h"
#include "tools/validate/check_context.h"
#include "tools/validate/test_signal.h"
#include "tools/vst/plugin_library.h"

namespace hosttool {

// What the host tells the effect of time.
using TimeMode = BlockTime::Mode;

class Instance {
public:
    // Calls the entry point (VST) or finds the description (LV2); the effect
    // is not yet opened.
    explicit Instance(CheckContext& context);
    ~Instance();  // closes the effect if still open
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    PluginInstance& plugin() { return *plugin_; }
    // The VST effect record, or null for another format.
    Plugin* vst();

    void open();
    void setSampleRate(double rate);
    void setBlockSize(int frames);
    // Rate and block size, as a host sends them before resuming.
    void configure(double rate, int frames) {
        setSampleRate(rate);
        setBlockSize(frames);
    }
    // effMainsChanged alone.
    void mains(bool on);
    // The whole switch as hosts send it: on, then start; stop, then off.
    void resume();
    void suspend();

    // One block of `frames` frames; inputs and outputs apart, or the very same
    // pointer array when `inPlace` is set.
    void process(int frames, Signal signal, bool inPlace = false);

    // The bank (or the current program) as the plug-in saves it: its chunk
    // when it keeps chunks, else its parameter values. Empty when it gives no chunk.
    std::vector<std::uint8_t> saveState(bool bank = true);
    void restoreState(const std::vector<std::uint8_t>& state, bool bank = true);
    std::vector<float> values();
    void randomiseParameters(Random& random);

    void close();

    TimeMode timeMode = TimeMode::Full;
    // FNV-1a over the bits of the first two outputs' finite samples, a
    // non-finite one counting as one fixed word (NaN payloads differ by machine).
    std::uint64_t outputHash = 1469598103934665603ull;
    bool playing = true;
    double tempo = 120.0;

    double sampleRate() const { return sampleRate_; }
    bool sawNonFiniteInput() const { return sawNonFiniteInput_; }
    std::int64_t nonFiniteAfterGarbage() const { return nonFiniteAfterGarbage_; }
    std::int64_t blocks() const { return blocks_; }
    // Non-finite output samples of the last block (after non-finite input;
    // before it, such a sample fails the check at once).
    int nonFiniteInLastBlock() const { return nonFiniteInLastBlock_; }

private:
    class Buffers;
    void checkBlock(int frames, Signal signal, bool inPlace);
    void hashOutputs(int frames, bool inPlace);
    std::string where(int frames, Signal signal) const;

    CheckContext& context_;
    std::unique_ptr<PluginInstance> plugin_;
    std::unique_ptr<Buffers> inputs_;
    std::unique_ptr<Buffers> outputs_;
    SignalSource source_;
    double sampleRate_ = 44100.0;
    double samplePosition_ = 0.0;
    bool sawNonFiniteInput_ = false;
    std::int64_t nonFiniteAfterGarbage_ = 0;
    std::int64_t blocks_ = 0;
    std::int64_t reportedNonFinite_ = 0;
    int nonFiniteInLastBlock_ = 0;
};

}  // namespace hosttool
