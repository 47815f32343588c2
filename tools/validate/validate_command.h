// `morrowvane-host validate PLUGIN`: the battery of a strict host, run on any
// VST 2.4 plug-in of this machine's architecture.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace hosttool {

struct ValidateOptions {
    std::string pluginPath;
    int level = 2;
    std::uint64_t seed = 1;
    bool json = false;
    bool list = false;
    bool help = false;
    bool pluginOutput = true;  // show what the plug-in printed, with each check
    std::vector<std::string> checks;  // empty: all
    std::vector<std::string> skipped;
    double timeoutSeconds = 900.0;
};

// `args` follow the word "validate". Throws HostError(Usage).
ValidateOptions parseValidateOptions(const std::vector<std::string>& args);

// 0 when no check failed, 1 when one did, 3 when the plug-in does not load.
int runValidate(const ValidateOptions& options, std::ostream& out, std::ostream& err);

const char* validateUsageText();

}  // namespace hosttool
