// One effect of the loaded plug-in driven block by block as a host drives it,
// with time information of its own: several drivers in one process give each
// of their effects its own tempo and transport.
#pragma once

#include <cstdint>
#include <vector>

#include "vst2/vst2.h"
#include "support/fnv1a.h"
#include "support/loaded_plugin.h"

namespace testing_host {

class EffectDriver {
public:
    explicit EffectDriver(const LoadedPlugin& plugin);
    ~EffectDriver();  // closes the effect if it is still open
    EffectDriver(const EffectDriver&) = delete;
    EffectDriver& operator=(const EffectDriver&) = delete;

    bool created() const { return effect_ != nullptr; }
    AEffect* effect() const { return effect_; }

    // Suspend, new sample rate, resume: the host's way to prepare an effect.
    void resumeAt(float sampleRate);
    void setSampleRate(float sampleRate);
    // Selects label `label` of a choice parameter with labels 0..lastLabel.
    void setChoice(VstInt32 parameter, int lastLabel, int label);
    // One block: `input` on both channels, as many frames as it holds.
    void run(const std::vector<float>& input);
    // A block of `frames` silent frames.
    void runSilence(std::int32_t frames);
    void close();

    // The outputs of the last block.
    const std::vector<float>& left() const { return left_; }
    const std::vector<float>& right() const { return right_; }

    // Answered to the effect's time requests while `hasTime` is set.
    VstTimeInfo time{};
    bool hasTime = false;

    bool everyOutputFinite = true;
    std::uint64_t outputHash = kFnv1aStart;  // FNV-1a over the bits of every output sample

private:
    static VstIntPtr hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                  void* ptr, float opt);
    AEffect* effect_ = nullptr;
    std::vector<float> left_, right_;
};

}  // namespace testing_host
