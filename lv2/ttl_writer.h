// The bundle's Turtle, written from what the framework holds: identity,
// parameters (names, ranges, defaults, units, choice labels) and programs.
#pragma once

#include <ostream>

#include "framework/plugin.h"

namespace lv2layer {

void writeManifest(std::ostream& out, const zrn::Plugin& plugin);
void writeDescription(std::ostream& out, const zrn::Plugin& plugin);
void writePresets(std::ostream& out, const zrn::Plugin& plugin);

}  // namespace lv2layer
