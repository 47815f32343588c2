// Finding the plug-in a command line names among what lilv loads, and reading
// its ports and presets: what rendering and checking an LV2 plug-in share.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <lilv/lilv.h>

#include "tools/lv2/lv2_plugin.h"

namespace hosttool {

// A bundle folder loads that bundle alone and names its first plug-in; a URI
// is looked up among every bundle lilv finds (LV2_PATH). Throws
// HostError(PluginLoad) when there is no such plug-in.
const LilvPlugin* findLv2Plugin(LilvWorld* world, const std::string& target);

std::vector<Lv2Port> lv2Ports(LilvWorld* world, const LilvPlugin* plugin);

// Each preset's URI and label, by URI: a bundle's numbered presets keep their numbers.
std::vector<std::pair<std::string, std::string>> lv2Presets(LilvWorld* world, const LilvPlugin* plugin);

}  // namespace hosttool
