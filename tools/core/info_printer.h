// --info: a plug-in's description as text or as JSON, whatever its format.
#pragma once

#include <iosfwd>

#include "tools/core/plugin_description.h"

namespace hosttool {

void printInfo(const PluginDescription& description, std::ostream& out, bool json);

}  // namespace hosttool
