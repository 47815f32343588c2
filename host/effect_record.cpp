/*
 * Builds the memory block that a host holds for one instance, and takes it apart again.
 * createEffect checks the host, runs the factory, then allocates and fills the block; a failure at
 * any of these steps yields null. From then on the record's object pointer is the link through
 * which destroyEffect finds and deletes the plugin.
 */
#include <cstdlib>

#include "host/boundary.h"
#include "host/effect_record.h"

namespace host {

namespace {

void fillRecord(AEffect& record, zrn::Plugin& plugin) {
    record.magic = kEffectMagic;
    record.dispatcher = &dispatcher;
    record.process = nullptr;
    record.setParameter = &setParameter;
    record.getParameter = &getParameter;
    // A plugin without programs still reports one.
    record.numPrograms = plugin.programs.empty() ? 1 : static_cast<VstInt32>(plugin.programs.size());
    record.numParams = plugin.parameterCount();
    record.numInputs = plugin.numInputs;
    record.numOutputs = plugin.numOutputs;
    record.flags = effFlagsCanReplacing | effFlagsProgramChunks | (plugin.isSynth ? effFlagsIsSynth : 0);
    record.initialDelay = plugin.initialDelay;
    record.ioRatio = 1.0f;
    record.object = &plugin;
    record.uniqueID = plugin.uniqueId;
    record.version = plugin.version;
    record.processReplacing = &processReplacing;
    record.processDoubleReplacing = nullptr;
}

}  // namespace

AEffect* createEffect(audioMasterCallback hostCallback, EffectFactory factory) noexcept {
    // A version answer of 0 refuses the host; a null callback skips the question.
    if (hostCallback != nullptr && hostCallback(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    zrn::Plugin* plugin = guarded<zrn::Plugin*>(nullptr, factory);
    if (plugin == nullptr) return nullptr;
    // Zeroed memory gives the fields fillRecord leaves out, such as user and future, a defined
    // value.
    auto* record = static_cast<EffectRecord*>(std::calloc(1, sizeof(EffectRecord)));
    if (record == nullptr) {
        delete plugin;
        return nullptr;
    }
    fillRecord(record->effect, *plugin);
    record->hostCallback = hostCallback;
    return &record->effect;
}

void destroyEffect(AEffect* effect) noexcept {
    if (effect == nullptr) return;
    // Must precede the free, because the plugin's address is read from the record.
    delete pluginOf(effect);
    std::free(&recordOf(effect));
}

}  // namespace host
