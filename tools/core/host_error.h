// Failures the host reports to its user, each with the exit status it ends with.
#pragma once

#include <stdexcept>
#include <string>

namespace hosttool {

enum class ExitCode : int {
    Ok = 0,
    Failure = 1,     // the render itself went wrong
    Usage = 2,       // arguments, automation lines, parameter names or values
    PluginLoad = 3,  // the plug-in is missing, not a VST 2.4 plug-in, or declined
    File = 4,        // an audio or preset file cannot be read or written
};

class HostError : public std::runtime_error {
public:
    HostError(ExitCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
    ExitCode code() const { return code_; }

private:
    ExitCode code_;
};

[[noreturn]] inline void fail(ExitCode code, const std::string& message) { throw HostError(code, message); }

}  // namespace hosttool
