/*
 * Plays a small host for one effect: creates it, sets rate and parameters, runs blocks through it
 * and closes it. The effect's calls arrive at a static callback, which finds its driver in a map
 * that the constructor fills and close() clears. Methods that reach the effect do nothing when
 * there is none.
 */
#include "support/effect_driver.h"

#include <cmath>
#include <cstring>
#include <map>

namespace testing_host {

namespace {

std::map<AEffect*, EffectDriver*>& drivers() {
    static std::map<AEffect*, EffectDriver*> byEffect;
    return byEffect;
}

}  // namespace

VstIntPtr EffectDriver::hostCallback(AEffect* effect, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    // Answered before the lookup, since an effect may ask while it is being created and is not yet
    // in the map.
    if (opcode == audioMasterVersion) return kVstVersion;
    if (opcode != audioMasterGetTime) return 0;
    const auto it = drivers().find(effect);
    if (it == drivers().end() || !it->second->hasTime) return 0;
    return reinterpret_cast<VstIntPtr>(&it->second->time);
}

EffectDriver::EffectDriver(const LoadedPlugin& plugin) {
    if (!plugin.loaded()) return;
    effect_ = plugin.create(&EffectDriver::hostCallback);
    if (effect_ != nullptr) drivers()[effect_] = this;
}

EffectDriver::~EffectDriver() { close(); }

void EffectDriver::resumeAt(float sampleRate) {
    if (effect_ == nullptr) return;
    dispatch(effect_, effMainsChanged, 0, 0);
    dispatch(effect_, effSetSampleRate, 0, 0, nullptr, sampleRate);
    dispatch(effect_, effMainsChanged, 0, 1);
}

void EffectDriver::setSampleRate(float sampleRate) {
    if (effect_ != nullptr) dispatch(effect_, effSetSampleRate, 0, 0, nullptr, sampleRate);
}

// The label's position becomes a value from 0 to 1: label 3 with lastLabel 12 sends 0.25.
// lastLabel must not be 0.
void EffectDriver::setChoice(VstInt32 parameter, int lastLabel, int label) {
    if (effect_ != nullptr)
        effect_->setParameter(effect_, parameter, static_cast<float>(label) / static_cast<float>(lastLabel));
}

// The whole input is one block, fed to both channels. Hash and finite flag carry on from earlier
// runs, taking left before right in each frame.
void EffectDriver::run(const std::vector<float>& input) {
    if (effect_ == nullptr || input.empty()) return;
    std::vector<float> in = input;
    left_.assign(input.size(), 0.0f);
    right_.assign(input.size(), 0.0f);
    float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {left_.data(), right_.data()};
    effect_->processReplacing(effect_, ins, outs, static_cast<VstInt32>(input.size()));
    for (std::size_t i = 0; i < input.size(); ++i) {
        for (const float sample : {left_[i], right_[i]}) {
            fnv1aSample(outputHash, sample);
            if (!std::isfinite(sample)) everyOutputFinite = false;
        }
    }
}

void EffectDriver::runSilence(std::int32_t frames) { run(std::vector<float>(static_cast<std::size_t>(frames), 0.0f)); }

void EffectDriver::close() {
    if (effect_ == nullptr) return;
    // Unregistered before effClose, so a time request made while closing gets 0.
    drivers().erase(effect_);
    dispatch(effect_, effClose);
    effect_ = nullptr;
}

}  // namespace testing_host
