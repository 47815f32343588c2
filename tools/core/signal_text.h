// A signal's name, for the messages that tell how a child process ended.
#pragma once

#include <string>

namespace hosttool {

// "SIGSEGV" and the like; "signal N" for one without a name.
std::string signalText(int signal);

}  // namespace hosttool
