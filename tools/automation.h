// Parameter changes resolved against the loaded plug-in: a name or index
// becomes a parameter index, a display text the normalised value the plug-in
// itself makes of it, so that the render only sends setParameter calls.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/options.h"

namespace hosttool {

class Plugin;
class TempoMap;

struct ResolvedChange {
    int index = 0;
    float value = 0.0f;  // normalised
};

struct ScheduledChange {
    std::int64_t frame = 0;
    int index = 0;
    float value = 0.0f;
};

// Throws HostError(Usage) for an unknown parameter or a text the plug-in does
// not take. Asking the plug-in to parse a text applies it, so the parameter's
// previous value is put back afterwards. A number the plug-in takes but
// shows as another (its range's end) is described in `outOfRange`.
ResolvedChange resolve(Plugin& plugin, const Assignment& assignment, std::string* outOfRange = nullptr);

// Names and indices of the plug-in's parameters, for messages.
std::string parameterList(Plugin& plugin);

// Frame of a position on the render's timeline.
std::int64_t frameOf(const Position& position, const TempoMap& tempo, double barQuarters);

// Resolved and sorted by frame; changes at one frame keep the order given.
std::vector<ScheduledChange> schedule(Plugin& plugin, const std::vector<TimedAssignment>& automation,
                                      const TempoMap& tempo, double barQuarters,
                                      const std::function<void(const std::string&)>& outOfRange = {});

}  // namespace hosttool
