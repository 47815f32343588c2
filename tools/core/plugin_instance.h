// One instance of a plug-in driven call by call, as a strict host drives it
// when it checks the plug-in: the lifecycle in a host's words, blocks of any
// size with whatever time the host has, parameters normalised, the state as
// bytes. Each format's adapter maps these onto its own calls; where its
// format forbids an order the checks send, the adapter says so and the check
// keeps to the format's rules.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace hosttool {

enum class PluginFormat { Vst, Lv2 };

// The longest block the checks send; an LV2 instance is told it as its
// largest.
inline constexpr int kMaxBlockFrames = 8192;

// What the host tells of time for one block.
struct BlockTime {
    enum class Mode {
        Full,     // tempo, position, bars, time signature and cycle, transport playing
        NoFlags,  // a record that says nothing musical
        None,     // no record at all
    };
    Mode mode = Mode::Full;
    double samplePosition = 0.0;
    double sampleRate = 44100.0;
    double tempo = 120.0;
    bool playing = true;
};

class PluginInstance {
public:
    virtual ~PluginInstance() = default;

    // The name the plug-in gives, and what tells it apart from every other
    // (a four-character code, a URI).
    virtual std::string name() = 0;
    virtual std::string identifier() = 0;
    // What stands for this one instance: two alive at once differ.
    virtual const void* handle() = 0;

    virtual int numInputs() const = 0;
    virtual int numOutputs() const = 0;
    // Parameters by index, their values normalised to 0..1.
    virtual int numParameters() const = 0;
    virtual float parameter(int index) = 0;
    virtual void setParameter(int index, float value) = 0;
    // Programs, or a format's presets by number.
    virtual int numPrograms() const = 0;
    virtual void selectProgram(int index) = 0;
    // The plug-in keeps its state itself (a chunk, a state interface), not
    // as its parameter values alone.
    virtual bool keepsState() const = 0;
    // Two orders a format may forbid: blocks, or a suspend, before the first
    // resume; and a resume while resumed or a suspend while suspended.
    virtual bool allowsUnresumedCalls() const = 0;
    virtual bool allowsRepeatedSwitches() const = 0;
    // The plug-in may be given the same buffers for input and output.
    virtual bool processesInPlace() const = 0;

    virtual void open() = 0;
    virtual void setSampleRate(double rate) = 0;
    virtual void setBlockSize(int frames) = 0;
    // The bare switch, then the whole one as hosts send it.
    virtual void mains(bool on) = 0;
    virtual void resume() = 0;
    virtual void suspend() = 0;
    // One block into outputs that need not be cleared; `inputs` may be
    // `outputs`. Each holds at least max(numInputs, numOutputs, 1) channels.
    virtual void process(float** inputs, float** outputs, int frames, const BlockTime& time) = 0;
    // The bank (whole state) or the current program; empty when there is none.
    virtual std::vector<std::uint8_t> saveState(bool bank) = 0;
    virtual void restoreState(const std::vector<std::uint8_t>& state, bool bank) = 0;
    virtual void close() = 0;
};

// A plug-in loaded once for a check, making as many instances as it needs.
class PluginSource {
public:
    virtual ~PluginSource() = default;
    virtual PluginFormat format() const = 0;
    virtual std::unique_ptr<PluginInstance> create() = 0;
};

}  // namespace hosttool
