/*
 * Chooses the plug-in format from the target text alone and makes the matching source, with VST as
 * the answer for whatever is not recognised as LV2.
 */
#include "tools/validate/plugin_sources.h"

#include "tools/core/host_error.h"
#include "tools/lv2/lv2_target.h"
#include "tools/vst/vst_plugin_instance.h"
#if MORROWVANE_HOST_LV2
#include "tools/lv2/lv2_plugin_instance.h"
#endif

namespace hosttool {

PluginFormat formatOf(const std::string& target) {
    return isLv2Target(target) ? PluginFormat::Lv2 : PluginFormat::Vst;
}

const char* formatName(PluginFormat format) { return format == PluginFormat::Lv2 ? "LV2" : "VST 2.4"; }

std::unique_ptr<PluginSource> loadPluginSource(const std::string& target) {
    if (formatOf(target) == PluginFormat::Lv2) {
#if MORROWVANE_HOST_LV2
        return std::make_unique<Lv2PluginSource>(target);
#else
        // LV2 targets are recognised in this build too, so the user reads the reason instead of a
        // failed VST load.
        fail(ExitCode::PluginLoad, "'" + target + "' is an LV2 plug-in; this morrowvane-host is built without LV2");
#endif
    }
    return std::make_unique<VstPluginSource>(target);
}

}  // namespace hosttool
