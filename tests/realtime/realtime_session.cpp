/*
 * Acts as the host for a loaded plug-in and feeds it generated audio, MIDI, parameter changes and
 * state, with the calls that have to be real-time safe made inside a RealtimeRegion. A new sample
 * rate or block size sets needsPrepare_, and the next resume or non-empty block runs unmarked and
 * clears it, so the plug-in can prepare there. Each block goes through process, which generates
 * input, updates time_ and calls the plug-in, which may ask for time_ through hostCallback. Block
 * counts and outputFinite_ build up across calls.
 */
#include "realtime/realtime_session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>

namespace realtime {

namespace {

constexpr std::int32_t kMidiCapacity = 2048;

float phrase(std::int64_t frame, int channel) {
    // Two seconds of tone and drum hits, then one of rest, at 44.1 kHz or not:
    // the engine only has to find takes in it.
    const std::int64_t inCycle = frame % 132300;
    if (inCycle >= 88200) return 0.0f;
    // A ramp of 200 frames from -0.25 to 0.2475; with the hits, which stay within 0.48 either way,
    // the sum never reaches full scale.
    const float tone = static_cast<float>((frame % 200) - 100) * 0.0025f;
    const float hit = (frame % 22050) < 600 ? (((frame * 7919 + channel) % 97) - 48) * 0.01f : 0.0f;
    return tone + hit;
}

}  // namespace

Session::Session(const testing_host::LoadedPlugin& library) {
    for (auto& channel : in_) channel.assign(kMaxFrames, 0.0f);
    for (auto& channel : out_) channel.assign(kMaxFrames, 0.0f);
    // One block holds the VstEvents header, then kMidiCapacity event pointers, then the events
    // themselves; sendMidi relies on this layout.
    midi_.assign(offsetof(VstEvents, events) + kMidiCapacity * (sizeof(VstEvent*) + sizeof(VstMidiEvent)), 0);
    time_.sampleRate = 44100.0;
    time_.tempo = 120.0;
    time_.timeSigNumerator = 4;
    time_.timeSigDenominator = 4;
    time_.flags = kVstTransportPlaying | kVstTempoValid | kVstPpqPosValid | kVstBarsValid | kVstTimeSigValid;
    effect_ = library.create(&Session::hostCallback);
    // hostCallback finds the session through user, so calls made while create is still running
    // cannot reach it through this assignment.
    if (effect_ != nullptr) effect_->user = this;
}

Session::~Session() {
    if (effect_ != nullptr) testing_host::closeEffect(effect_);
}

VstIntPtr Session::hostCallback(AEffect* effect, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    // Answered before the null check, since a plug-in may ask for the version before it has an
    // effect to pass.
    if (opcode == audioMasterVersion) return kVstVersion;
    if (effect == nullptr || effect->user == nullptr) return 0;
    auto* session = static_cast<Session*>(effect->user);
    if (opcode != audioMasterGetTime) return 0;
    // Runs on the thread that asked, and so inside the region when the current block is marked.
    if (session->timeRequestHook != nullptr) session->timeRequestHook();
    return session->timeAnswered_ ? reinterpret_cast<VstIntPtr>(&session->time_) : 0;
}

void Session::setSampleRate(float rate) {
    testing_host::dispatch(effect_, effSetSampleRate, 0, 0, nullptr, rate);
    time_.sampleRate = rate;
    needsPrepare_ = true;
}

void Session::setBlockSize(std::int32_t frames) {
    testing_host::dispatch(effect_, effSetBlockSize, 0, frames);
    needsPrepare_ = true;
}

void Session::suspend() {
    const RealtimeRegion marked;
    testing_host::dispatch(effect_, effMainsChanged, 0, 0);
}

void Session::resume() {
    if (needsPrepare_) {
        // Left unmarked because the plug-in has a new rate or block size to prepare for; clearing
        // the flag makes the next block a marked one.
        testing_host::dispatch(effect_, effMainsChanged, 0, 1);
        needsPrepare_ = false;
        return;
    }
    const RealtimeRegion marked;
    testing_host::dispatch(effect_, effMainsChanged, 0, 1);
}

void Session::setProgram(std::int32_t index) { testing_host::dispatch(effect_, effSetProgram, 0, index); }

void Session::saveAndLoadState() {
    void* data = nullptr;
    const VstIntPtr size = testing_host::dispatch(effect_, effGetChunk, 0, 0, &data);
    ASSERT_GT(size, 0);
    // Copied because the chunk is the plug-in's own memory, which loading may change while it is
    // being read.
    const std::vector<std::uint8_t> copy(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
    loadState(copy);
}

void Session::loadState(const std::vector<std::uint8_t>& bytes) {
    testing_host::dispatch(effect_, effSetChunk, 0, static_cast<VstIntPtr>(bytes.size()),
                           const_cast<std::uint8_t*>(bytes.data()));
}

void Session::queryTexts() {
    char text[256];
    for (VstInt32 i = 0; i < effect_->numParams; ++i) {
        testing_host::dispatch(effect_, effGetParamDisplay, i, 0, text);
        testing_host::dispatch(effect_, effGetParamName, i, 0, text);
        testing_host::dispatch(effect_, effGetParamLabel, i, 0, text);
    }
    testing_host::dispatch(effect_, effGetProgramName, 0, 0, text);
}

void Session::setParameter(std::int32_t index, float value) {
    const RealtimeRegion marked;
    effect_->setParameter(effect_, index, value);
    (void)effect_->getParameter(effect_, index);
}

void Session::sendMidi(std::int32_t count, std::int32_t deltaFrames) {
    // More events would run past the pointer array into the events stored behind it.
    if (count > kMidiCapacity) count = kMidiCapacity;
    auto* list = reinterpret_cast<VstEvents*>(midi_.data());
    auto* events = reinterpret_cast<VstMidiEvent*>(midi_.data() + offsetof(VstEvents, events) +
                                                   kMidiCapacity * sizeof(VstEvent*));
    list->numEvents = count;
    for (std::int32_t i = 0; i < count; ++i) {
        events[i] = VstMidiEvent{};
        events[i].type = kVstMidiType;
        events[i].byteSize = sizeof(VstMidiEvent);
        // Offsets run from -100 to 599 around deltaFrames and are not sorted: event 18 gets 566,
        // event 19 gets -97. This covers events before the block, past its end and out of order.
        events[i].deltaFrames = deltaFrames + (i * 37) % 700 - 100;
        events[i].midiData[0] = static_cast<char>(0x90 | (i & 15));
        events[i].midiData[1] = static_cast<char>(i & 127);
        events[i].midiData[2] = 100;
        list->events[i] = reinterpret_cast<VstEvent*>(&events[i]);
    }
    // The list is built before the region starts, so just the plug-in's handling of it is checked.
    const RealtimeRegion marked;
    testing_host::dispatch(effect_, effProcessEvents, 0, 0, list);
}

bool Session::fillInput(std::int32_t frames, Signal signal) {
    bool finite = true;
    for (int c = 0; c < 2; ++c) {
        float* x = in_[c].data();
        for (std::int32_t i = 0; i < frames; ++i) {
            // Counting from inputFrame_ keeps the signal continuous across blocks of any size.
            const std::int64_t f = inputFrame_ + i;
            switch (signal) {
                case Signal::Phrases: x[i] = phrase(f, c); break;
                case Signal::Silence: x[i] = 0.0f; break;
                case Signal::Square: x[i] = (f / 50) % 2 == 0 ? 1.0f : -1.0f; break;
                case Signal::Dc: x[i] = 1.0f; break;
                case Signal::Denormals:
                    // Alternates in sign with 1 to 5 times the smallest denormal; frame 3 gives -4
                    // times it.
                    x[i] = (f % 2 == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::denorm_min() * (1 + f % 5);
                    break;
                case Signal::NonFinite: {
                    const std::int64_t k = f % 331;
                    x[i] = k == 0   ? std::numeric_limits<float>::quiet_NaN()
                           : k == 1 ? std::numeric_limits<float>::infinity()
                           : k == 2 ? -std::numeric_limits<float>::infinity()
                                    : phrase(f, c);
                    break;
                }
            }
        }
    }
    // Holds for the whole block, even a short one that misses the three bad samples in every 331
    // frames.
    if (signal == Signal::NonFinite) finite = false;
    inputFrame_ += frames;
    return finite;
}

// Skips blocks with non-finite input, but a later finite block is checked again, so bad values
// lingering in the plug-in show up there. Once false, outputFinite_ is not set back here.
void Session::checkOutput(std::int32_t frames, bool inputFinite) {
    if (!inputFinite) return;
    for (const auto& channel : out_)
        for (std::int32_t i = 0; i < frames; ++i)
            if (!std::isfinite(channel[static_cast<std::size_t>(i)])) outputFinite_ = false;
}

void Session::process(std::int32_t frames, Signal signal, bool inPlace) {
    // fillInput does not check bounds, and the buffers hold kMaxFrames.
    ASSERT_LE(frames, kMaxFrames);
    const bool finite = frames > 0 ? fillInput(frames, signal) : true;
    // In place, the plug-in gets the same pointers for input and output, so the input has to be in
    // out_ first.
    if (inPlace)
        for (int c = 0; c < 2; ++c) out_[c] = in_[c];
    float* inputs[2] = {in_[0].data(), in_[1].data()};
    float* outputs[2] = {out_[0].data(), out_[1].data()};
    float** in = inPlace ? outputs : inputs;
    time_.samplePos = static_cast<double>(inputFrame_);
    // At 44100 Hz and 120 bpm, position 132300 is 3 seconds, or 6 quarters, and its 4/4 bar starts
    // at quarter 4.
    time_.ppqPos = time_.samplePos / time_.sampleRate * time_.tempo / 60.0;
    time_.barStartPos = 4.0 * std::floor(time_.ppqPos / 4.0);

    // An empty block does not use up the preparation: it runs marked and leaves needsPrepare_ set
    // for the next block with frames.
    if (frames >= 1 && needsPrepare_) {
        effect_->processReplacing(effect_, in, outputs, frames);
        needsPrepare_ = false;
        ++preparingBlocks_;
    } else {
        {
            const RealtimeRegion marked;
            effect_->processReplacing(effect_, in, outputs, frames);
        }
        if (frames >= 1) ++markedBlocks_;
    }
    checkOutput(frames, finite);
}

void Session::processWithoutChannels(std::int32_t frames) {
    // Both calls below are marked, so preparation must already be done.
    ASSERT_FALSE(needsPrepare_);
    float* outputs[2] = {out_[0].data(), out_[1].data()};
    const RealtimeRegion marked;
    effect_->processReplacing(effect_, nullptr, outputs, frames);
    effect_->processReplacing(effect_, nullptr, nullptr, frames);
    ++markedBlocks_;
}

}  // namespace realtime
