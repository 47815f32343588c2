// The plug-in a validate or soak command line names, in its format: an LV2
// bundle or URI as the render takes them, else a VST library.
#pragma once

#include <memory>
#include <string>

#include "tools/core/plugin_instance.h"

namespace hosttool {

PluginFormat formatOf(const std::string& target);
const char* formatName(PluginFormat format);

// Throws HostError(PluginLoad) for what does not load.
std::unique_ptr<PluginSource> loadPluginSource(const std::string& target);

}  // namespace hosttool
