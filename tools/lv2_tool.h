// The host's LV2 side: the same setup, automation, render loop and --info as
// for a VST plug-in, over an Lv2Plugin. Parameters are the control inputs,
// named by symbol, name or index among them, set in plain units (a scale
// point's label for an enumeration); --program picks a preset by number.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "tools/automation.h"
#include "tools/options.h"
#include "tools/renderer.h"

namespace hosttool {

class Lv2Plugin;

// A change's index is the control port's index, its value in plain units.
ResolvedChange resolveLv2(const Lv2Plugin& plugin, const Assignment& assignment, std::string* outOfRange = nullptr);

void runLv2Setup(Lv2Plugin& plugin, const Options& o, const std::function<void(const std::string&)>& outOfRange);

std::vector<ScheduledChange> scheduleLv2(const Lv2Plugin& plugin, const std::vector<TimedAssignment>& automation,
                                         const TempoMap& tempo, double barQuarters,
                                         const std::function<void(const std::string&)>& outOfRange);

// As render() does for a VST plug-in: the same blocks, the transport's
// position sent as time:Position at each block's start.
RenderResult renderLv2(Lv2Plugin& plugin, RenderSource& input, int blockSize,
                       const std::vector<ScheduledChange>& changes, Transport& transport,
                       const RenderCallbacks& callbacks);

void printLv2InfoText(const Lv2Plugin& plugin, std::ostream& out);
void printLv2InfoJson(const Lv2Plugin& plugin, std::ostream& out);

}  // namespace hosttool
