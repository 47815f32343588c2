// What both probe plug-ins (VST 2.4 and LV2) do when told to misbehave in a
// way that has nothing to do with their format.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace probe {

inline std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// A helper process that outlives its parent's call by a minute; its process
// id is appended to the file PROBE_HELPER names, so a test can look for it.
inline void forkLingeringHelper() {
    if (const pid_t helper = ::fork(); helper == 0) {
        ::sleep(60);
        ::_exit(0);
    } else if (const std::string where = env("PROBE_HELPER"); !where.empty()) {
        if (FILE* f = std::fopen(where.c_str(), "a")) {
            std::fprintf(f, "%d\n", static_cast<int>(helper));
            std::fclose(f);
        }
    }
}

// A thread that never ends, already running when this returns: one that
// started only after the library was unloaded would crash instead of leaking.
inline void leaveAThreadRunning() {
    std::atomic<bool> started{false};
    std::thread([&started] {
        started = true;
        std::this_thread::sleep_for(std::chrono::hours(24));
    }).detach();
    while (!started) std::this_thread::yield();
}

}  // namespace probe
