/*
 * Names a signal for messages, as "SIGSEGV", from the C library's abbreviation or a table, and
 * falls back to its number.
 */
#include "tools/core/signal_text.h"

#include <signal.h>
#include <string.h>

namespace hosttool {

namespace {

// C libraries before 2.32 cannot name a signal: there, the ones that end a
// crashed, killed or limited process.
const char* signalName(int signal) {
#if __GLIBC_PREREQ(2, 32)
    // Gives the name without "SIG", or null for a number it does not know; the table below keeps
    // to the same contract.
    return ::sigabbrev_np(signal);
#else
    switch (signal) {
        case SIGABRT: return "ABRT";
        case SIGBUS: return "BUS";
        case SIGFPE: return "FPE";
        case SIGILL: return "ILL";
        case SIGKILL: return "KILL";
        case SIGSEGV: return "SEGV";
        case SIGSYS: return "SYS";
        case SIGTERM: return "TERM";
        case SIGTRAP: return "TRAP";
        case SIGXFSZ: return "XFSZ";
        case SIGXCPU: return "XCPU";
        case SIGQUIT: return "QUIT";
        case SIGINT: return "INT";
        case SIGHUP: return "HUP";
        case SIGPIPE: return "PIPE";
        case SIGALRM: return "ALRM";
        case SIGUSR1: return "USR1";
        case SIGUSR2: return "USR2";
        // A signal not listed, such as SIGCHLD, is then shown by number.
        default: return nullptr;
    }
#endif
}

}  // namespace

std::string signalText(int signal) {
    const char* name = signalName(signal);
    // The null check must come first, as a string cannot be built from null.
    return name != nullptr ? std::string("SIG") + name : "signal " + std::to_string(signal);
}

}  // namespace hosttool
