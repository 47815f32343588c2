// `morrowvane-host soak PLUGIN`: a long render of varied automation and input
// through one effect, with the battery's abuse mixed in, in a child process of
// its own; it reports the figures and fails on non-finite output for finite
// input or on a state that does not survive a round trip.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace hosttool {

struct SoakOptions {
    std::string pluginPath;
    double minutes = 60.0;       // of audio
    double sampleRate = 48000.0;  // the rate it mostly runs at
    std::uint64_t seed = 1;
    bool help = false;
};

// `args` follow the word "soak". Throws HostError(Usage).
SoakOptions parseSoakOptions(const std::vector<std::string>& args);

// 0 when the soak held, 1 when it failed, 3 when the plug-in does not load.
int runSoak(const SoakOptions& options, std::ostream& out);

}  // namespace hosttool
