// Parameter changes resolved against a loaded VST plug-in: a name or index
// becomes a parameter index, a display text the normalised value the plug-in
// itself makes of it, so that the render only sends setParameter calls.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/core/assignment.h"
#include "tools/core/schedule.h"

namespace hosttool {

class Plugin;

// Throws HostError(Usage) for an unknown parameter or a text the plug-in does
// not take. Asking the plug-in to parse a text applies it, so the parameter's
// previous value is put back afterwards. A number the plug-in takes but
// shows as another (its range's end) is described in `outOfRange`.
ResolvedChange resolve(Plugin& plugin, const Assignment& assignment, std::string* outOfRange = nullptr);

// Names and indices of the plug-in's parameters, for messages.
std::string parameterList(Plugin& plugin);

}  // namespace hosttool
