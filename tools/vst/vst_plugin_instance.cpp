/*
 * Drives one VST effect through its life and carries its state in and out as bytes. Sample rate,
 * block size and block time are written into a HostCallback that the source owns and lends to each
 * instance it creates, so instances of one source share them and the last write wins. The source
 * must outlive its instances, which hold a reference to that callback.
 */
#include "tools/vst/vst_plugin_instance.h"

#include <cmath>
#include <cstring>

#include "tools/core/host_error.h"
#include "tools/vst/presets.h"

namespace hosttool {

namespace {

// A chunk larger than this is a wrong answer, not a state.
constexpr VstIntPtr kMaxStateBytes = VstIntPtr{1} << 28;

}  // namespace

VstPluginInstance::VstPluginInstance(const PluginLibrary& library, HostCallback& host)
    : host_(host), plugin_(std::make_unique<Plugin>(library, HostCallback::callback())) {}

std::string VstPluginInstance::identifier() { return fourCCText(plugin_->effect()->uniqueID); }

void VstPluginInstance::open() { plugin_->dispatch(effOpen); }

void VstPluginInstance::setSampleRate(double rate) {
    // Stored before the dispatch, so the host's record already holds the new rate while the effect
    // handles the opcode. The rate travels in the float argument, the block size in the integer
    // one.
    host_.sampleRate = rate;
    plugin_->dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
}

void VstPluginInstance::setBlockSize(int frames) {
    host_.blockSize = frames;
    plugin_->dispatch(effSetBlockSize, 0, frames);
}

void VstPluginInstance::mains(bool on) { plugin_->dispatch(effMainsChanged, 0, on ? 1 : 0); }

void VstPluginInstance::resume() {
    mains(true);
    plugin_->dispatch(effStartProcess);
}

void VstPluginInstance::suspend() {
    plugin_->dispatch(effStopProcess);
    mains(false);
}

void VstPluginInstance::process(float** inputs, float** outputs, int frames, const BlockTime& time) {
    VstTimeInfo& t = host_.timeInfo;
    // Clearing first keeps the tempo and flags of an earlier block out of one that gives less;
    // outside Full mode flags stays 0.
    t = VstTimeInfo{};
    host_.givesTime = time.mode != BlockTime::Mode::None;
    t.samplePos = time.samplePosition;
    t.sampleRate = time.sampleRate;
    if (time.mode == BlockTime::Mode::Full) {
        t.tempo = time.tempo;
        // Quarter notes since sample 0: at 48000 Hz and 120 bpm, sample 120000 is 2.5 s, so 5.0,
        // and its 4/4 bar began at 4.0.
        t.ppqPos = time.samplePosition / time.sampleRate * time.tempo / 60.0;
        t.barStartPos = 4.0 * std::floor(t.ppqPos / 4.0);
        t.timeSigNumerator = 4;
        t.timeSigDenominator = 4;
        t.cycleStartPos = 0.0;
        t.cycleEndPos = 16.0;
        t.flags = kVstTempoValid | kVstPpqPosValid | kVstBarsValid | kVstTimeSigValid | kVstCyclePosValid |
                  (time.playing ? kVstTransportPlaying : 0);
    }
    plugin_->process(inputs, outputs, frames);
}

std::vector<std::uint8_t> VstPluginInstance::saveState(bool bank) {
    // Without chunks the state is the parameters' floats in index order and native byte order, and
    // bank makes no difference.
    if (!plugin_->usesChunks()) {
        std::vector<float> v;
        for (int i = 0; i < plugin_->numParams(); ++i) v.push_back(plugin_->parameter(i));
        std::vector<std::uint8_t> bytes(v.size() * sizeof(float));
        if (!v.empty()) std::memcpy(bytes.data(), v.data(), bytes.size());
        return bytes;
    }
    void* data = nullptr;
    const VstIntPtr size = plugin_->dispatch(effGetChunk, bank ? 0 : 1, 0, &data);
    if (data == nullptr || size <= 0) return {};
    if (size > kMaxStateBytes)
        fail(ExitCode::Failure, "effGetChunk claims a chunk of " + std::to_string(size) + " bytes");
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Copied because the chunk's memory belongs to the plug-in.
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

void VstPluginInstance::restoreState(const std::vector<std::uint8_t>& state, bool bank) {
    if (!plugin_->usesChunks()) {
        // Whole floats only, and no more than the effect has parameters: 10 bytes set parameters 0
        // and 1 and leave the others alone.
        const std::size_t n = std::min(state.size() / sizeof(float), static_cast<std::size_t>(plugin_->numParams()));
        for (std::size_t i = 0; i < n; ++i) {
            float v;
            std::memcpy(&v, state.data() + i * sizeof(float), sizeof v);
            plugin_->setParameter(static_cast<int>(i), v);
        }
        return;
    }
    // The host keeps its own copy; the plug-in only reads it during the call.
    std::vector<std::uint8_t> copy = state;
    if (!bank) plugin_->dispatch(effBeginSetProgram);
    plugin_->dispatch(effSetChunk, bank ? 0 : 1, static_cast<VstIntPtr>(copy.size()), copy.data());
    if (!bank) plugin_->dispatch(effEndSetProgram);
}

void VstPluginInstance::close() { plugin_->close(); }

VstPluginSource::VstPluginSource(const std::string& path) : library_(path) {
    host_.pluginFolder = library_.folder();
}

std::unique_ptr<PluginInstance> VstPluginSource::create() {
    return std::make_unique<VstPluginInstance>(library_, host_);
}

}  // namespace hosttool
