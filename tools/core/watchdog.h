// Stops a render whose plug-in hangs: when no block has come back for the
// given time, the callback runs on the watchdog's own thread (the render's
// thread is stuck inside the plug-in, so the callback ends the process).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace hosttool {

class Watchdog {
public:
    // `seconds` <= 0 watches nothing.
    Watchdog(double seconds, std::function<void()> onHang);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    void kick();

private:
    void watch();

    std::chrono::duration<double> limit_;
    std::function<void()> onHang_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::chrono::steady_clock::time_point last_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace hosttool
