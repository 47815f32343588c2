// The battery's findings for a reader (one line per check and the totals) or
// for a program (JSON).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "tools/validate/check_runner.h"

namespace hosttool {

struct BatteryResult {
    RunSettings settings;
    std::string format = "VST 2.4";  // the plug-in's, as a reader knows it
    std::vector<CheckOutcome> outcomes;

    int count(CheckStatus status) const;
};

const char* statusWord(CheckStatus status);  // "pass", "warn", "FAIL", "n/a "

// With `pluginOutput`, what the plug-in printed follows, indented and marked.
void printCheckLine(const CheckOutcome& outcome, std::ostream& out, bool pluginOutput = true);
// What the plug-in printed during the check, indented and marked, cut short.
void printPluginOutput(const CheckOutcome& outcome, std::ostream& out);
void printTotals(const BatteryResult& result, std::ostream& out);
void printJson(const BatteryResult& result, std::ostream& out, bool pluginOutput = true);

}  // namespace hosttool
