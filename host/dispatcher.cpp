// The dispatcher and the two parameter callbacks: one short case per opcode,
// every unlisted opcode answered 0, and nothing thrown back into the host.
#include <string>

#include "host/answers.h"
#include "host/boundary.h"

namespace host {

namespace {

using zrn::Parameter;
using zrn::Plugin;

// The cast to size_t runs only after isValidParameter has accepted the index; a refused index
// becomes null, which each caller tests before it reads a field.
const Parameter* parameterAt(const Plugin& plugin, VstInt32 index) {
    return plugin.isValidParameter(index) ? &plugin.parameters[static_cast<std::size_t>(index)] : nullptr;
}

// The member pointer lets the unit and the name share one body. The answer is 0 whether or not a
// text was written, and a refused index leaves the host's buffer as it was.
VstIntPtr parameterText(const Plugin& plugin, VstInt32 index, void* ptr, std::string Parameter::*field) {
    const Parameter* parameter = parameterAt(plugin, index);
    if (parameter != nullptr && ptr != nullptr) copyText(ptr, (parameter->*field).c_str(), kParameterTextLimit);
    return 0;
}

VstIntPtr displayText(Plugin& plugin, VstInt32 index, void* ptr) {
    if (!plugin.isValidParameter(index) || ptr == nullptr) return 0;
    // Empty first: if building the text runs out of memory the host still reads a text.
    copyText(ptr, nullptr, 0);
    // The copy finishes within this expression, so a string returned by value is still alive while
    // its characters are read.
    copyText(ptr, plugin.parameterDisplayText(index).c_str(), kParameterTextLimit);
    return 0;
}

// The null name, not the buffer, decides the answer: a host that passes no buffer still learns
// from the 1 that the program exists.
VstIntPtr programNameAt(const Plugin& plugin, VstInt32 index, void* ptr) {
    const char* name = plugin.programName(index);
    if (name == nullptr) return 0;
    if (ptr != nullptr) copyText(ptr, name, kProgramNameLimit);
    return 1;
}

// Answers 1 even without a buffer; only the copy is skipped.
VstIntPtr identityText(void* ptr, const char* text, std::size_t limit) {
    if (ptr != nullptr) copyText(ptr, text, limit);
    return 1;
}

// Keeps the rule fillPinProperties relies on, 0 <= index < pinCount. With two pins, indexes 0 and
// 1 are filled in and 2 answers 0.
VstIntPtr pinProperties(void* ptr, const char* word, VstInt32 index, VstInt32 pinCount) {
    if (ptr == nullptr || index < 0 || index >= pinCount) return 0;
    fillPinProperties(*static_cast<VstPinProperties*>(ptr), word, index, pinCount);
    return 1;
}

VstIntPtr parameterProperties(const Plugin& plugin, VstInt32 index, void* ptr) {
    const Parameter* parameter = parameterAt(plugin, index);
    if (parameter == nullptr || ptr == nullptr) return 0;
    fillParameterProperties(*static_cast<VstParameterProperties*>(ptr), *parameter);
    return 1;
}

// The host receives the address of the vector's own bytes, not a copy, and the byte count as the
// answer. The address holds only until that vector is reallocated or destroyed, and the host must
// not free it.
VstIntPtr getChunk(Plugin& plugin, void* ptr) {
    if (ptr == nullptr) return 0;
    const std::vector<std::uint8_t>& chunk = plugin.writeStateChunk();
    *static_cast<void**>(ptr) = const_cast<std::uint8_t*>(chunk.data());
    return static_cast<VstIntPtr>(chunk.size());
}

// Runs inside the guard set up by dispatcher, so a case may throw. The record is passed beside the
// plugin for the sake of effClose alone.
VstIntPtr dispatch(Plugin& plugin, AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                   void* ptr, float opt) {
    switch (opcode) {
        case effClose:
            // This deletes the object `plugin` refers to and frees the record, so nothing may
            // touch either one afterwards.
            destroyEffect(effect);
            return 0;
        case effSetProgram:
            plugin.setProgram(static_cast<VstInt32>(value));
            return 0;
        case effGetProgram:
            return plugin.currentProgram;
        case effGetProgramName:
            if (ptr != nullptr) copyText(ptr, plugin.currentProgramName(), kProgramNameLimit);
            return 0;
        case effGetParamLabel:
            return parameterText(plugin, index, ptr, &Parameter::unit);
        case effGetParamDisplay:
            return displayText(plugin, index, ptr);
        case effGetParamName:
            return parameterText(plugin, index, ptr, &Parameter::name);
        case effSetSampleRate:
            // The rate travels in the float argument, unlike the block size, which comes in
            // `value`.
            plugin.setSampleRate(opt);
            return 0;
        case effSetBlockSize:
            plugin.setBlockSize(static_cast<VstInt32>(value));
            return 0;
        case effMainsChanged:
            // Only switching on has an effect; a zero value is accepted and ignored.
            if (value != 0) plugin.resume();
            return 0;
        case effGetChunk:
            return getChunk(plugin, ptr);
        case effSetChunk:
            // Here `value` carries the number of bytes behind `ptr`.
            return plugin.readStateChunk(ptr, value) ? 1 : 0;
        case effProcessEvents:
            // The 1 does not report how many events were taken: a null list or a full queue gives
            // the same answer.
            queueMidiEvents(plugin, static_cast<const VstEvents*>(ptr));
            return 1;
        case effCanBeAutomated: {
            const Parameter* parameter = parameterAt(plugin, index);
            return parameter != nullptr && parameter->automatable ? 1 : 0;
        }
        case effString2Parameter:
            return applyParameterText(plugin, index, static_cast<const char*>(ptr)) ? 1 : 0;
        case effGetProgramNameIndexed:
            return programNameAt(plugin, index, ptr);
        case effGetInputProperties:
            return pinProperties(ptr, "In", index, plugin.numInputs);
        case effGetOutputProperties:
            return pinProperties(ptr, "Out", index, plugin.numOutputs);
        case effGetPlugCategory:
            return plugin.isSynth ? kPlugCategSynth : kPlugCategEffect;
        case effGetEffectName:
            return identityText(ptr, plugin.effectName, kEffectNameLimit);
        case effGetVendorString:
            return identityText(ptr, plugin.vendorName, kVendorTextLimit);
        case effGetProductString:
            // The effect's name again, but cut at 64 characters instead of 32.
            return identityText(ptr, plugin.effectName, kVendorTextLimit);
        case effGetVendorVersion:
            return plugin.version;
        case effCanDo:
            return canDo(plugin, static_cast<const char*>(ptr));
        case effGetTailSize:
            return plugin.tailSize;
        case effGetParameterProperties:
            return parameterProperties(plugin, index, ptr);
        case effGetVstVersion:
            return kVstVersion;
        case effSetProcessPrecision:
            // Agrees with the null processDoubleReplacing in the record: asking for 64-bit samples
            // answers 0.
            return value == kVstProcessPrecision32 ? 1 : 0;
        case effGetNumMidiInputChannels:
            return plugin.isSynth || plugin.receivesMidi ? 16 : 0;
        case effGetNumMidiOutputChannels:
            return plugin.sendsMidi ? 16 : 0;
        // effOpen ends here too, since createEffect has already built the plugin.
        default:
            return 0;
    }
}

}  // namespace

// Whatever throws inside (memory for a chunk or a text, an effect's prepare)
// answers 0; the effect keeps what it had.
VstIntPtr dispatcher(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                     float opt) {
    // A null record or a record with a null object is answered here, before anything is
    // dereferenced.
    Plugin* plugin = pluginOf(effect);
    if (plugin == nullptr) return 0;
    return guarded<VstIntPtr>(0, [&] { return dispatch(*plugin, effect, opcode, index, value, ptr, opt); });
}

void setParameter(AEffect* effect, VstInt32 index, float value) {
    guarded([&] {
        if (Plugin* plugin = pluginOf(effect)) plugin->setNormalisedValue(index, value);
    });
}

// The 0.0f given as neutral also fixes the result type, and it is the answer both for a missing
// plugin and for a throw.
float getParameter(AEffect* effect, VstInt32 index) {
    return guarded(0.0f, [&] {
        Plugin* plugin = pluginOf(effect);
        return plugin != nullptr ? plugin->normalisedValue(index) : 0.0f;
    });
}

}  // namespace host
