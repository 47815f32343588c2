// Helpers for the C boundary: find the effect behind a record, and make sure no
// C++ exception ever unwinds into the host.
#pragma once

#include "framework/plugin.h"
#include "vst2/vst2.h"

namespace host {

inline zrn::Plugin* pluginOf(AEffect* effect) {
    return effect != nullptr ? static_cast<zrn::Plugin*>(effect->object) : nullptr;
}

// Runs `body`, answering `neutral` if it throws.
template <typename Result, typename Body>
Result guarded(Result neutral, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return neutral;
    }
}

template <typename Body>
void guarded(Body&& body) noexcept {
    try {
        body();
    } catch (...) {
    }
}

// The record's callbacks.
VstIntPtr dispatcher(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                     float opt);
void setParameter(AEffect* effect, VstInt32 index, float value);
float getParameter(AEffect* effect, VstInt32 index);
void processReplacing(AEffect* effect, float** inputs, float** outputs, VstInt32 sampleFrames);

// Creates an effect with `factory` and wraps it in a new record, as the entry
// point does for every instance; null when the host or memory says no.
using EffectFactory = zrn::Plugin* (*)();
AEffect* createEffect(audioMasterCallback hostCallback, EffectFactory factory) noexcept;

// Destroys the effect behind a record, then the record itself.
void destroyEffect(AEffect* effect) noexcept;

}  // namespace host
