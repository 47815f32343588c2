// Runs one check in a child process of its own, so that a check that crashes
// or hangs the plug-in is reported with its signal and the step it was at,
// and the checks after it still run.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tools/validate/checks.h"

namespace hosttool {

// NotApplicable: the check was not run, as it does not apply to the
// plug-in's format; its summary says why.
enum class CheckStatus { Pass, Warn, Fail, NotApplicable };

struct CheckOutcome {
    std::string name;
    std::string description;
    CheckStatus status = CheckStatus::Fail;
    std::string summary;  // what a passing check did
    std::string failure;  // the first failure the check itself found
    std::vector<std::string> warnings;
    std::string stage;    // the last step the child announced
    std::string ending;   // how the child ended when not by itself, such as "crashed with SIGSEGV"
    std::map<std::string, std::int64_t> figures;
    std::set<int> blockSizes;
    std::set<double> sampleRates;
    std::vector<std::pair<std::string, std::string>> info;
    std::set<std::string> numericInfo;  // keys of `info` whose values are numbers
    double seconds = 0.0;
    std::string pluginOutput;     // what the plug-in printed during the check
    bool pluginOutputCut = false;  // more than was kept

    // One line: the failure, the warnings or the summary.
    std::string reason() const;
};

struct RunSettings {
    std::string pluginPath;
    int level = 2;
    std::uint64_t seed = 1;
    double timeoutSeconds = 900.0;
};

CheckOutcome runCheck(const ValidationCheck& check, const RunSettings& settings);

}  // namespace hosttool
