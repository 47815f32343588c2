// The library's only export.
#include "engine/morrowvane.h"
#include "host/boundary.h"

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback hostCallback) {
    // The lambda captures nothing, so it converts to the plain function pointer that EffectFactory
    // names.
    return host::createEffect(hostCallback, []() -> zrn::Plugin* { return new morrowvane::Morrowvane(); });
}
