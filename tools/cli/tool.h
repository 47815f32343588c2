// The whole command-line host as one call, so that tests run it in process.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace hosttool {

struct Terminal {
    bool stderrIsTerminal = false;  // draws the progress bar
};

// `args` excludes the program name; returns the exit status.
int runTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            const Terminal& terminal = {});

}  // namespace hosttool
