#include "host/boundary.h"

namespace host {

VstIntPtr dispatcher(AEffect* effect, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    zrn::Plugin* plugin = pluginOf(effect);
    if (plugin == nullptr) return 0;
    switch (opcode) {
        case effClose:
            destroyEffect(effect);
            return 0;
        default:
            return 0;
    }
}

void setParameter(AEffect* effect, VstInt32 index, float value) {
    guarded([&] {
        if (zrn::Plugin* plugin = pluginOf(effect)) plugin->setNormalisedValue(index, value);
    });
}

float getParameter(AEffect* effect, VstInt32 index) {
    zrn::Plugin* plugin = pluginOf(effect);
    return plugin != nullptr ? plugin->normalisedValue(index) : 0.0f;
}

}  // namespace host
