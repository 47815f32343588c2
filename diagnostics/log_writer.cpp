#include "diagnostics/debug_log.h"

// The CSV writer thread is not built yet: the log stays disabled.
void DebugLog::start(const std::string&, double) noexcept {}

void DebugLog::stop() noexcept {
    stopRequested.store(true);
    if (thread.joinable()) thread.join();
}

void DebugLog::writerMain(std::string, double) {}
