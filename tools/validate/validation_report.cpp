/*
 * Turns check outcomes into text for a reader or JSON for a program. printCheckLine serves one
 * outcome as soon as it is known, while printTotals and printJson need the finished BatteryResult
 * and first merge its outcomes through totalsOf. The text shortens what the plug-in printed, and
 * the JSON gives the text kept in the outcome in full.
 */
#include "tools/validate/validation_report.h"

#include <algorithm>
#include <cstdlib>
#include <iomanip>
#include <ostream>
#include <sstream>

#include "tools/core/json_output.h"

namespace hosttool {

namespace {

// setw pads but does not cut, so a longer check name is printed whole and pushes its reason out of
// the column.
constexpr int kNameWidth = 20;
constexpr int kPluginOutputLines = 12;

// The sets are sorted and free of duplicates, so the first and last elements are the extremes and
// the size is the number of distinct values.
struct Totals {
    std::map<std::string, std::int64_t> figures;
    std::set<int> blockSizes;
    std::set<double> sampleRates;
};

// Figures of the same name are added up across checks, while sizes and rates are merged. Two
// checks with 100 and 250 blocks, both using 64 frames, give 350 blocks and one distinct size.
Totals totalsOf(const BatteryResult& result) {
    Totals t;
    for (const CheckOutcome& o : result.outcomes) {
        for (const auto& [name, count] : o.figures) t.figures[name] += count;
        t.blockSizes.insert(o.blockSizes.begin(), o.blockSizes.end());
        t.sampleRates.insert(o.sampleRates.begin(), o.sampleRates.end());
    }
    return t;
}

// A figure that no check reported reads as 0. The map is const here, so operator[], which would
// insert the missing name, cannot be used.
std::int64_t figure(const Totals& t, const char* name) {
    const auto it = t.figures.find(name);
    return it != t.figures.end() ? it->second : 0;
}

}  // namespace

int BatteryResult::count(CheckStatus status) const {
    return static_cast<int>(std::count_if(outcomes.begin(), outcomes.end(),
                                          [status](const CheckOutcome& o) { return o.status == status; }));
}

// The words are four characters wide, "n/a " by its trailing space, so that the names after them
// line up. The JSON has its own spelling of the status.
const char* statusWord(CheckStatus status) {
    switch (status) {
        case CheckStatus::Pass: return "pass";
        case CheckStatus::Warn: return "warn";
        case CheckStatus::Fail: return "FAIL";
        case CheckStatus::NotApplicable: return "n/a ";
    }
    return "?";
}

// The alignment is set back to right after the name, because left stays in force on the stream
// while setw covers just one item.
void printCheckLine(const CheckOutcome& outcome, std::ostream& out, bool pluginOutput) {
    out << statusWord(outcome.status) << "  " << std::left << std::setw(kNameWidth) << outcome.name << std::right
        << "  " << outcome.reason() << "\n";
    if (pluginOutput) printPluginOutput(outcome, out);
}

// Shows the first 12 lines and counts the rest: 15 lines give 12 and then "... 3 more lines".
// Blank lines count too, and a last line without a newline is still shown.
void printPluginOutput(const CheckOutcome& outcome, std::ostream& out) {
    if (outcome.pluginOutput.empty()) return;
    std::istringstream lines(outcome.pluginOutput);
    std::string line;
    int shown = 0;
    int more = 0;
    while (std::getline(lines, line)) {
        if (shown < kPluginOutputLines) {
            out << "      | " << line << "\n";
            ++shown;
        } else {
            ++more;
        }
    }
    // If the output was cut when it was recorded, the note appears even when 12 lines or fewer
    // were kept; it then says "more" without a number. A number given here counts the kept lines
    // alone.
    if (more > 0 || outcome.pluginOutputCut)
        out << "      | ... " << (more > 0 ? std::to_string(more) + " more lines" : std::string("more"))
            << " the plug-in printed (--json has the first 64 KiB)\n";
}

void printTotals(const BatteryResult& result, std::ostream& out) {
    const Totals t = totalsOf(result);
    out << "figures: " << figure(t, kCycles) << " cycles, " << figure(t, kInstances) << " instances, "
        << figure(t, kBlocks) << " blocks, " << figure(t, kFrames) << " frames";
    if (!t.blockSizes.empty())
        out << "; block sizes " << *t.blockSizes.begin() << ".." << *t.blockSizes.rbegin() << " ("
            << t.blockSizes.size() << " distinct)";
    if (!t.sampleRates.empty())
        out << "; sample rates " << *t.sampleRates.begin() << ".." << *t.sampleRates.rbegin() << " Hz ("
            << t.sampleRates.size() << " distinct)";
    out << "; " << figure(t, kThreadOperations) << " thread-interleaved operations";
    const std::int64_t poisoned = figure(t, kNonFiniteAfterGarbage);
    if (poisoned > 0) out << "; " << poisoned << " non-finite outputs after non-finite input";
    out << "\n";
    const int notApplicable = result.count(CheckStatus::NotApplicable);
    // Checks that do not apply are taken off the count, so passed, warned and failed add up to it:
    // 20 outcomes with 3 of them "n/a" print as 17 checks. The subtraction cannot wrap, as those 3
    // are among the outcomes.
    out << result.outcomes.size() - static_cast<std::size_t>(notApplicable) << " checks: "
        << result.count(CheckStatus::Pass) << " passed, " << result.count(CheckStatus::Warn) << " with warnings, "
        << result.count(CheckStatus::Fail) << " failed";
    if (notApplicable > 0) out << "; " << notApplicable << " do not apply to " << result.format << " plug-ins";
    out << "\n";
}

// Keys that would carry no news, such as "warnings" or "ending", are left out instead of being
// written empty, so a reader must expect them to be missing.
void printJson(const BatteryResult& result, std::ostream& out, bool pluginOutput) {
    const Totals t = totalsOf(result);
    Json json;
    json["plugin"] = result.settings.pluginPath;
    json["level"] = result.settings.level;
    json["seed"] = result.settings.seed;
    // VST reports have always gone without it.
    if (result.format != "VST 2.4") json["format"] = result.format;
    // The record is taken from the first outcome, which in runValidate is the load check. The test
    // for an empty list has to come first, since front() on an empty vector is undefined.
    if (!result.outcomes.empty() && !result.outcomes.front().info.empty()) {
        Json& record = json["record"] = Json::object();
        const CheckOutcome& load = result.outcomes.front();
        for (const auto& [key, value] : load.info) {
            // The info values are kept as text. Those whose key is listed in numericInfo become
            // JSON integers, and the rest stay strings even when they look like numbers.
            if (load.numericInfo.count(key) != 0) record[key] = std::strtoll(value.c_str(), nullptr, 10);
            else record[key] = value;
        }
    }
    Json& checks = json["checks"] = Json::array();
    for (const CheckOutcome& o : result.outcomes) {
        Json check;
        check["name"] = o.name;
        check["description"] = o.description;
        check["status"] = o.status == CheckStatus::Pass            ? "pass"
                          : o.status == CheckStatus::Warn          ? "warn"
                          : o.status == CheckStatus::NotApplicable ? "not applicable"
                                                                   : "fail";
        check["reason"] = o.reason();
        if (!o.warnings.empty()) check["warnings"] = o.warnings;
        if (!o.ending.empty()) {
            check["ending"] = o.ending;
            check["stage"] = o.stage;
        }
        check["seconds"] = nineDigits(o.seconds);
        // The 12-line limit of the text report does not apply here.
        if (pluginOutput && !o.pluginOutput.empty()) check["pluginOutput"] = o.pluginOutput;
        // Written even when empty, unlike the optional keys above. The reference points into
        // check, so the figures must be filled in before check is moved into the array.
        Json& figures = check["figures"] = Json::object();
        for (const auto& [name, count] : o.figures) figures[name] = count;
        checks.push_back(std::move(check));
    }
    Json& figures = json["figures"] = Json::object();
    for (const auto& [name, count] : t.figures) figures[name] = count;
    // The extremes share one object with the summed figures, so a figure named "smallest block"
    // would be overwritten here. Without a rendered block the three keys are left out, because
    // begin() of an empty set must not be read.
    if (!t.blockSizes.empty()) {
        figures["smallest block"] = *t.blockSizes.begin();
        figures["largest block"] = *t.blockSizes.rbegin();
        figures["distinct block sizes"] = t.blockSizes.size();
    }
    if (!t.sampleRates.empty()) {
        figures["lowest sample rate"] = nineDigits(*t.sampleRates.begin());
        figures["highest sample rate"] = nineDigits(*t.sampleRates.rbegin());
        figures["distinct sample rates"] = t.sampleRates.size();
    }
    json["passed"] = result.count(CheckStatus::Pass);
    json["warned"] = result.count(CheckStatus::Warn);
    json["failed"] = result.count(CheckStatus::Fail);
    // Unlike the three counts above, this one is written only when it is not zero.
    if (result.count(CheckStatus::NotApplicable) > 0) json["notApplicable"] = result.count(CheckStatus::NotApplicable);
    writeJson(json, out);
}

}  // namespace hosttool
