#include "tools/validate/validation_report.h"

#include <algorithm>
#include <cstdlib>
#include <iomanip>
#include <ostream>
#include <sstream>

#include "tools/json_writer.h"

namespace hosttool {

namespace {

constexpr int kNameWidth = 20;
constexpr int kPluginOutputLines = 12;

struct Totals {
    std::map<std::string, std::int64_t> figures;
    std::set<int> blockSizes;
    std::set<double> sampleRates;
};

Totals totalsOf(const BatteryResult& result) {
    Totals t;
    for (const CheckOutcome& o : result.outcomes) {
        for (const auto& [name, count] : o.figures) t.figures[name] += count;
        t.blockSizes.insert(o.blockSizes.begin(), o.blockSizes.end());
        t.sampleRates.insert(o.sampleRates.begin(), o.sampleRates.end());
    }
    return t;
}

std::int64_t figure(const Totals& t, const char* name) {
    const auto it = t.figures.find(name);
    return it != t.figures.end() ? it->second : 0;
}

}  // namespace

int BatteryResult::count(CheckStatus status) const {
    return static_cast<int>(std::count_if(outcomes.begin(), outcomes.end(),
                                          [status](const CheckOutcome& o) { return o.status == status; }));
}

const char* statusWord(CheckStatus status) {
    switch (status) {
        case CheckStatus::Pass: return "pass";
        case CheckStatus::Warn: return "warn";
        case CheckStatus::Fail: return "FAIL";
    }
    return "?";
}

void printCheckLine(const CheckOutcome& outcome, std::ostream& out, bool pluginOutput) {
    out << statusWord(outcome.status) << "  " << std::left << std::setw(kNameWidth) << outcome.name << std::right
        << "  " << outcome.reason() << "\n";
    if (pluginOutput) printPluginOutput(outcome, out);
}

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
    out << result.outcomes.size() << " checks: " << result.count(CheckStatus::Pass) << " passed, "
        << result.count(CheckStatus::Warn) << " with warnings, " << result.count(CheckStatus::Fail) << " failed\n";
}

void printJson(const BatteryResult& result, std::ostream& out, bool pluginOutput) {
    const Totals t = totalsOf(result);
    JsonWriter json(out);
    json.beginObject();
    json.key("plugin").string(result.settings.pluginPath);
    json.key("level").number(result.settings.level);
    json.key("seed").number(result.settings.seed);
    if (!result.outcomes.empty() && !result.outcomes.front().info.empty()) {
        json.key("record").beginObject();
        const CheckOutcome& load = result.outcomes.front();
        for (const auto& [key, value] : load.info) {
            if (load.numericInfo.count(key) != 0) json.key(key).number(std::strtoll(value.c_str(), nullptr, 10));
            else json.key(key).string(value);
        }
        json.endObject();
    }
    json.key("checks").beginArray();
    for (const CheckOutcome& o : result.outcomes) {
        json.beginObject();
        json.key("name").string(o.name);
        json.key("description").string(o.description);
        json.key("status").string(o.status == CheckStatus::Pass   ? "pass"
                                  : o.status == CheckStatus::Warn ? "warn"
                                                                  : "fail");
        json.key("reason").string(o.reason());
        if (!o.warnings.empty()) {
            json.key("warnings").beginArray();
            for (const std::string& w : o.warnings) json.string(w);
            json.endArray();
        }
        if (!o.ending.empty()) {
            json.key("ending").string(o.ending);
            json.key("stage").string(o.stage);
        }
        json.key("seconds").number(o.seconds);
        if (pluginOutput && !o.pluginOutput.empty()) json.key("pluginOutput").string(o.pluginOutput);
        json.key("figures").beginObject();
        for (const auto& [name, count] : o.figures) json.key(name).number(count);
        json.endObject();
        json.endObject();
    }
    json.endArray();
    json.key("figures").beginObject();
    for (const auto& [name, count] : t.figures) json.key(name).number(count);
    if (!t.blockSizes.empty()) {
        json.key("smallest block").number(*t.blockSizes.begin());
        json.key("largest block").number(*t.blockSizes.rbegin());
        json.key("distinct block sizes").number(t.blockSizes.size());
    }
    if (!t.sampleRates.empty()) {
        json.key("lowest sample rate").number(*t.sampleRates.begin());
        json.key("highest sample rate").number(*t.sampleRates.rbegin());
        json.key("distinct sample rates").number(t.sampleRates.size());
    }
    json.endObject();
    json.key("passed").number(result.count(CheckStatus::Pass));
    json.key("warned").number(result.count(CheckStatus::Warn));
    json.key("failed").number(result.count(CheckStatus::Fail));
    json.endObject();
    out << "\n";
}

}  // namespace hosttool
