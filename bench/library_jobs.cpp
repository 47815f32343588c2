/*
 * Drives the plug-in as a VST 2.4 or an LV2 host would, behind the Job interface. The factory at
 * the end picks the host class, whose constructor loads the library, sets the plug-in up and plays
 * the scenario until it settles, so a job is ready to measure when it is returned. From then on
 * beforeCallback and processBlock have to alternate: the first moves the signal and song position
 * on by one block and puts them where the plug-in finds them, the second makes the audio call.
 * Buffers, time info and port data are members of the job because the plug-in is given pointers to
 * them.
 */
#include "bench/library_jobs.h"

#include <dlfcn.h>

#include <cmath>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include "bench/bench_signal.h"
#include "engine/controls.h"
#include "vst2/vst2.h"
#include "lv2/identity.h"
#include "lv2/port_layout.h"

using namespace morrowvane;

namespace bench {

namespace {

// Owns one dlopen handle. Pointers obtained through symbol() are usable only while this object
// lives.
class Library {
public:
    // RTLD_NOW binds every symbol at load, so an unresolved one fails here and no lazy binding
    // falls into a measured call. A throw from this constructor skips the destructor, so dlclose
    // never gets a null handle.
    explicit Library(const char* path) : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
        if (handle_ == nullptr) {
            const char* why = dlerror();
            throw std::runtime_error(why != nullptr ? why : path);
        }
    }
    ~Library() { dlclose(handle_); }
    // A copy would close the same handle a second time.
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // A null address counts as a missing symbol, which suits entry points: a function that can be
    // called has a non-null address.
    template <typename Function>
    Function symbol(const char* name) const {
        void* found = dlsym(handle_, name);
        if (found == nullptr) throw std::runtime_error(std::string("no ") + name);
        return reinterpret_cast<Function>(found);
    }

private:
    void* handle_;
};

// What both formats' hosts share: the library, the signal, the outputs, and
// the song position the host plays at kHostTempo, moved on block by block as
// the engine's own jobs move theirs.
class LibraryJob : public Job, protected ScenarioPlayer {
public:
    const float* outputLeft() const override { return left_.data(); }
    const float* outputRight() const override { return right_.data(); }

protected:
    // The library is the first member initialised, so a failed load throws before the signal and
    // buffers are made. The two vectors are never resized, which keeps the pointers in outputs
    // valid for the whole life of the job.
    LibraryJob(const char* path, double sampleRate, std::int32_t blockFrames)
        : library(path),
          sampleRate(sampleRate),
          blockFrames(blockFrames),
          signal_(sampleRate, 16.0),
          left_(static_cast<std::size_t>(blockFrames)),
          right_(static_cast<std::size_t>(blockFrames)) {
        outputs[0] = left_.data();
        outputs[1] = right_.data();
    }

    // The scenario set up through the library and played to its steady state.
    void settle(Scenario scenario) {
        setUpScenario(scenario, sampleRate, blockFrames, *this);
        playFor(*this, kSettleSeconds, sampleRate, blockFrames);
    }
    // Setup and settling go through here, so those blocks take the same two steps, in the same
    // order, as the measured ones.
    void playBlock() override {
        beforeCallback();
        processBlock();
    }

    // Host side, before each call: the block's input, and its position (the
    // block's first frame, in frames and in quarter notes) taken and moved on.
    float** nextInput() { return const_cast<float**>(signal_.next(blockFrames)); }
    struct SongPosition {
        double frame;
        double quarters;
        std::int64_t bar;  // of four quarters
    };
    // Returns the position before the step, then advances, so it must be called exactly once per
    // block. A position of 9.5 quarters gives bar floor(9.5 / 4) = 2. For scale, 128 frames at
    // 48000 Hz and a tempo of 120 would add 128 * 120 / (60 * 48000), about 0.0053 quarters.
    SongPosition nextPosition() {
        const SongPosition at{frame_, quarters_, static_cast<std::int64_t>(std::floor(quarters_ / 4.0))};
        frame_ += blockFrames;
        quarters_ += blockFrames * kHostTempo / (60.0 * sampleRate);
        return at;
    }

    // Lives in the base class so that it outlasts the derived destructors, which still call into
    // the library to shut the plug-in down.
    const Library library;
    const double sampleRate;
    const std::int32_t blockFrames;
    float* outputs[2] = {};

private:
    BenchSignal signal_;
    std::vector<float> left_, right_;
    double frame_ = 0.0;
    double quarters_ = 0.0;
};

// A VST 2.4 host: the effect opened, given its rate and block size and
// resumed, its parameters set normalised, each block's time answered to its
// time request.
class VstJob final : public LibraryJob {
public:
    VstJob(Scenario scenario, double sampleRate, std::int32_t blockFrames)
        : LibraryJob(MORROWVANE_VST_LIBRARY, sampleRate, blockFrames) {
        using Entry = AEffect* (*)(audioMasterCallback);
        effect_ = library.symbol<Entry>("VSTPluginMain")(&VstJob::hostCallback);
        if (effect_ == nullptr) throw std::runtime_error("VSTPluginMain made no effect");
        // Set before effOpen, because hostCallback finds this job through the user field.
        effect_->user = this;
        dispatch(effOpen);
        // Rate and block size go in while the effect is suspended; effMainsChanged with 1 then
        // resumes it.
        dispatch(effSetSampleRate, 0, nullptr, static_cast<float>(sampleRate));
        dispatch(effSetBlockSize, blockFrames);
        dispatch(effMainsChanged, 1);
        // These fields hold for the whole run; beforeCallback rewrites just the three positions.
        // They have to be filled in before settle, which plays the first blocks.
        time_.flags = kVstTransportPlaying | kVstTempoValid | kVstPpqPosValid | kVstBarsValid | kVstTimeSigValid;
        time_.tempo = kHostTempo;
        time_.sampleRate = sampleRate;
        time_.timeSigNumerator = 4;
        time_.timeSigDenominator = 4;
        // Last, and here instead of in the base constructor: it calls setPlain and the block
        // methods virtually, and they need this class's overrides and a resumed effect.
        settle(scenario);
    }
    ~VstJob() override {
        dispatch(effMainsChanged, 0);
        dispatch(effClose);
    }

    void beforeCallback() override {
        inputs_ = nextInput();
        const SongPosition at = nextPosition();
        time_.samplePos = at.frame;
        time_.ppqPos = at.quarters;
        // In quarter notes, like ppqPos: bar 2 starts at 8.
        time_.barStartPos = static_cast<double>(at.bar) * 4.0;
    }
    void processBlock() override { effect_->processReplacing(effect_, inputs_, outputs, blockFrames); }

private:
    // VST 2.4 parameters run from 0 to 1, so the plain value is converted with the range of the
    // engine's own parameter description.
    void setPlain(std::int32_t index, float plain) override {
        const zrn::Parameter p = morrowvane::makeParameter(static_cast<morrowvane::ParameterIndex>(index));
        effect_->setParameter(effect_, index, p.toNormalised(plain));
    }
    void dispatch(VstInt32 opcode, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f) {
        effect_->dispatcher(effect_, opcode, 0, value, ptr, opt);
    }
    // The version is answered before the effect is looked at, since a plug-in may ask for it
    // inside VSTPluginMain, when there is no effect or user pointer yet. Other requests get 0. The
    // time request gets the address of time_, which holds the current block's position during
    // processReplacing.
    static VstIntPtr hostCallback(AEffect* effect, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
        if (opcode == audioMasterVersion) return kVstVersion;
        if (opcode != audioMasterGetTime || effect == nullptr || effect->user == nullptr) return 0;
        return reinterpret_cast<VstIntPtr>(&static_cast<VstJob*>(effect->user)->time_);
    }

    AEffect* effect_ = nullptr;
    float** inputs_ = nullptr;
    VstTimeInfo time_{};
};

// Ids for URIs, as an LV2 host keeps them.
class UriMap {
public:
    // Holds the address of this object, so a UriMap has to stay where it was built; the mutex
    // member already rules out copying and moving.
    LV2_URID_Map map{this, &UriMap::id};

private:
    static LV2_URID id(LV2_URID_Map_Handle handle, const char* uri) {
        auto* self = static_cast<UriMap*>(handle);
        const std::lock_guard<std::mutex> held(self->lock_);
        // An id is the index plus one, because 0 means "no id" in LV2. The first URI gets 1, the
        // second 2, and asking for the first again returns 1. Entries are never removed or
        // reordered, so an id once given stays valid.
        for (std::size_t i = 0; i < self->uris_.size(); ++i)
            if (self->uris_[i] == uri) return static_cast<LV2_URID>(i + 1);
        self->uris_.emplace_back(uri);
        return static_cast<LV2_URID>(self->uris_.size());
    }

    std::mutex lock_;
    std::vector<std::string> uris_;
};

// An LV2 host: the instance made with urid:map and its largest block, every
// port connected, the control ports written in plain units, and at each
// block's first frame a time:Position on the atom input.
class Lv2Job final : public LibraryJob {
public:
    Lv2Job(Scenario scenario, double sampleRate, std::int32_t blockFrames)
        : LibraryJob(MORROWVANE_LV2_LIBRARY, sampleRate, blockFrames), maxBlock_(blockFrames) {
        using Entry = const LV2_Descriptor* (*)(std::uint32_t);
        descriptor_ = library.symbol<Entry>("lv2_descriptor")(0);
        if (descriptor_ == nullptr) throw std::runtime_error("lv2_descriptor has no plug-in");
        LV2_URID_Map& map = uris_.map;
        // The list carries no count: the zeroed entry ends it, as the null pointer ends the
        // features array below. The block length is passed by address, hence the maxBlock_ member.
        const LV2_Options_Option options[] = {
            {LV2_OPTIONS_INSTANCE, 0, id(LV2_BUF_SIZE__maxBlockLength), sizeof maxBlock_, id(LV2_ATOM__Int),
             &maxBlock_},
            {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
        };
        const LV2_Feature mapFeature{LV2_URID__map, &map};
        const LV2_Feature optionsFeature{LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)};
        const LV2_Feature* features[] = {&mapFeature, &optionsFeature, nullptr};
        // LV2 requires the bundle path to end with a directory separator, which the joined "/"
        // supplies.
        instance_ = descriptor_->instantiate(descriptor_, sampleRate, MORROWVANE_LV2_BUNDLE "/", features);
        if (instance_ == nullptr) throw std::runtime_error("the LV2 plug-in was not instantiated");

        connect(lv2layer::kOutputLeft, outputs[0]);
        connect(lv2layer::kOutputRight, outputs[1]);
        connect(lv2layer::kTransport, sequence_);
        for (std::int32_t i = 0; i < morrowvane::kParameterCount; ++i) {
            // Each control starts at its default, so a scenario need only set the parameters it
            // changes.
            controls_[i] = morrowvane::makeParameter(static_cast<morrowvane::ParameterIndex>(i)).defaultValue;
            connect(lv2layer::kFirstParameter + static_cast<std::uint32_t>(i), &controls_[i]);
        }
        for (std::uint32_t i = 0; i < lv2layer::kStatusCount; ++i) connect(lv2layer::kFirstStatus + i, &status_[i]);
        // The forge and the keys must be ready before settle, whose first block already writes a
        // position.
        lv2_atom_forge_init(&forge_, &map);
        keys_ = {id(LV2_TIME__Position), id(LV2_TIME__frame), id(LV2_TIME__speed), id(LV2_TIME__bar),
                 id(LV2_TIME__barBeat), id(LV2_TIME__beatUnit), id(LV2_TIME__beatsPerBar),
                 id(LV2_TIME__beatsPerMinute)};
        descriptor_->activate(instance_);
        settle(scenario);
    }
    ~Lv2Job() override {
        // The reverse of construction: deactivate pairs with activate, cleanup with instantiate,
        // and the base class unloads the library afterwards.
        descriptor_->deactivate(instance_);
        descriptor_->cleanup(instance_);
    }

    void beforeCallback() override {
        float** inputs = nextInput();
        // The inputs are connected anew for each block, since the signal hands out its pointers
        // block by block; the other ports keep the connection made in the constructor.
        connect(lv2layer::kInputLeft, inputs[0]);
        connect(lv2layer::kInputRight, inputs[1]);
        const SongPosition at = nextPosition();
        // The bar's beat is exact: a bar's start is never below half the position.
        writePosition(at.frame, at.bar, at.quarters - static_cast<double>(at.bar) * 4.0);
    }
    void processBlock() override { descriptor_->run(instance_, static_cast<std::uint32_t>(blockFrames)); }

private:
    // No call is needed: the port is connected to this float, so the plug-in sees the new value at
    // its next run.
    void setPlain(std::int32_t index, float plain) override { controls_[index] = plain; }
    LV2_URID id(const char* uri) { return uris_.map.map(uris_.map.handle, uri); }
    void connect(std::uint32_t port, void* data) { descriptor_->connect_port(instance_, port, data); }

    void writePosition(double frame, std::int64_t bar, double barBeat) {
        // Resetting the buffer makes each block's sequence overwrite the last one, so the plug-in
        // never sees an old position again. With seven properties of 24 bytes each, the sequence
        // takes 208 of the 512 bytes.
        lv2_atom_forge_set_buffer(&forge_, sequence_, sizeof sequence_);
        LV2_Atom_Forge_Frame sequence;
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_sequence_head(&forge_, &sequence, 0);
        lv2_atom_forge_frame_time(&forge_, 0);
        lv2_atom_forge_object(&forge_, &object, 0, keys_.position);
        lv2_atom_forge_key(&forge_, keys_.frame);
        lv2_atom_forge_long(&forge_, static_cast<std::int64_t>(frame));
        lv2_atom_forge_key(&forge_, keys_.speed);
        lv2_atom_forge_float(&forge_, 1.0f);
        lv2_atom_forge_key(&forge_, keys_.bar);
        lv2_atom_forge_long(&forge_, bar);
        lv2_atom_forge_key(&forge_, keys_.barBeat);
        lv2_atom_forge_double(&forge_, barBeat);
        lv2_atom_forge_key(&forge_, keys_.beatUnit);
        lv2_atom_forge_int(&forge_, 4);
        lv2_atom_forge_key(&forge_, keys_.beatsPerBar);
        lv2_atom_forge_float(&forge_, 4.0f);
        lv2_atom_forge_key(&forge_, keys_.beatsPerMinute);
        lv2_atom_forge_float(&forge_, static_cast<float>(kHostTempo));
        // Frames close innermost first: the object, then the sequence that contains it.
        lv2_atom_forge_pop(&forge_, &object);
        lv2_atom_forge_pop(&forge_, &sequence);
    }

    // Mapped once, as a host maps what it sends.
    struct PositionKeys {
        // The constructor fills this by position, and all members share one type, so a changed
        // order here would still compile but mix up the keys.
        LV2_URID position, frame, speed, bar, barBeat, beatUnit, beatsPerBar, beatsPerMinute;
    };

    UriMap uris_;
    std::int32_t maxBlock_;
    const LV2_Descriptor* descriptor_ = nullptr;
    LV2_Handle instance_ = nullptr;
    float controls_[morrowvane::kParameterCount] = {};
    float status_[lv2layer::kStatusCount] = {};  // the output ports, written by each run
    // Atoms are aligned to 64 bits, which a plain byte array would not guarantee.
    alignas(8) std::uint8_t sequence_[512] = {};
    LV2_Atom_Forge forge_{};
    PositionKeys keys_{};
};

}  // namespace

std::unique_ptr<Job> makeLibraryJob(PluginFormat format, Scenario scenario, double sampleRate,
                                    std::int32_t blockFrames) {
    // Callers have to check for null here; a library or plug-in that cannot be opened throws
    // std::runtime_error instead.
    if (scenario == Scenario::WorstVoices) return nullptr;
    if (format == PluginFormat::Vst) return std::make_unique<VstJob>(scenario, sampleRate, blockFrames);
    return std::make_unique<Lv2Job>(scenario, sampleRate, blockFrames);
}

}  // namespace bench
