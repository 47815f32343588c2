// A host session whose audio-thread calls run inside real-time regions of the
// RealtimeSanitizer runtime linked into this executable and of the stand-ins
// in forbidden_calls.cpp: any allocation, lock, file access, sleep, other
// system call or text formatting inside processReplacing, setParameter,
// effProcessEvents, a suspend or a resume that finds the effect prepared ends
// the process with a report.
//
// The one block allowed to allocate is the one that prepares: the first block
// after creation or after a new sample rate or block size when the host never
// resumed. The session keeps the same bookkeeping a host would and leaves
// exactly those blocks unmarked, counting them.
#pragma once

#include <cstdint>
#include <vector>

#include "vst2/vst2.h"
#include "realtime/forbidden_calls.h"
#include "support/loaded_plugin.h"

extern "C" {
// From the RealtimeSanitizer runtime: a real-time region on the calling thread.
void __rtsan_realtime_enter();
void __rtsan_realtime_exit();
}

namespace realtime {

// Marks the calling thread as real-time while it lives.
class RealtimeRegion {
public:
    RealtimeRegion() {
        __rtsan_realtime_enter();
        enterRegion();
    }
    ~RealtimeRegion() {
        exitRegion();
        __rtsan_realtime_exit();
    }
    RealtimeRegion(const RealtimeRegion&) = delete;
    RealtimeRegion& operator=(const RealtimeRegion&) = delete;
};

// What the input channels carry.
enum class Signal {
    Phrases,    // tones and drum hits with rests, so that takes come and go
    Silence,
    Square,     // full scale
    Dc,         // full scale, constant
    Denormals,  // the smallest subnormal floats
    NonFinite,  // phrases with NaN and infinities scattered in
};

class Session {
public:
    static constexpr std::int32_t kMaxFrames = 8192;

    // Creates an effect from the library; the host answers the time request
    // from timeInfo() until setTime(nullptr).
    explicit Session(const testing_host::LoadedPlugin& library);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    AEffect* effect() const { return effect_; }

    // Host-thread calls, never marked.
    void setSampleRate(float rate);
    void setBlockSize(std::int32_t frames);
    void suspend();
    void setProgram(std::int32_t index);
    // Saves the state and loads it back (or loads `bytes` when given).
    void saveAndLoadState();
    void loadState(const std::vector<std::uint8_t>& bytes);
    void queryTexts();

    // Audio-thread calls, marked.
    // Resumes: marked when the effect is already prepared, since a resume then
    // only resets and hosts send it on the audio thread.
    void resume();
    void setParameter(std::int32_t index, float value);
    void sendMidi(std::int32_t count, std::int32_t deltaFrames);
    // One block; marked unless it is the block that prepares.
    void process(std::int32_t frames, Signal signal = Signal::Phrases, bool inPlace = false);
    // Null input arrays, then null input and output arrays; the effect must be prepared.
    void processWithoutChannels(std::int32_t frames);

    // Whether the host answers the time request, and what it answers.
    void setTimeAnswered(bool answered) { timeAnswered_ = answered; }
    VstTimeInfo& timeInfo() { return time_; }

    // Called from the host's time answer, that is from inside processReplacing.
    void (*timeRequestHook)() = nullptr;

    std::int64_t markedBlocks() const { return markedBlocks_; }
    std::int64_t preparingBlocks() const { return preparingBlocks_; }
    // True while every output sample so far was finite whenever its input was.
    bool outputFinite() const { return outputFinite_; }

private:
    static VstIntPtr hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                  void* ptr, float opt);
    bool fillInput(std::int32_t frames, Signal signal);
    void checkOutput(std::int32_t frames, bool inputFinite);

    AEffect* effect_ = nullptr;
    bool needsPrepare_ = true;
    std::int64_t markedBlocks_ = 0;
    std::int64_t preparingBlocks_ = 0;
    std::int64_t inputFrame_ = 0;
    bool outputFinite_ = true;
    VstTimeInfo time_{};
    bool timeAnswered_ = true;
    std::vector<float> in_[2];
    std::vector<float> out_[2];
    std::vector<std::uint8_t> midi_;
};

}  // namespace realtime
