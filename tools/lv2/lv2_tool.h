// What the LV2 adapter knows of an Lv2Plugin's records. Parameters are the
// control inputs, named by symbol, name or index among them, set in plain
// units (a scale point's label for an enumeration).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "tools/core/assignment.h"
#include "tools/core/plugin_description.h"
#include "tools/core/schedule.h"
#include "tools/core/transport.h"
#include "tools/lv2/lv2_plugin.h"

namespace hosttool {

// A change's index is the control port's index, its value in plain units.
ResolvedChange resolveLv2(const Lv2Plugin& plugin, const Assignment& assignment, std::string* outOfRange = nullptr);

// The transport's record as the LV2 time:Position it means.
Lv2Position positionOf(const TransportState& time);

// Every port for --info, the control inputs with their ranges and labels.
PluginDescription describeLv2(const Lv2Plugin& plugin);

}  // namespace hosttool
