// What every check is given: the plug-in loaded once (a VST library with the
// host that answers it, or an LV2 plug-in through lilv), the line back to the
// battery, its own random numbers and the strictness.
#pragma once

#include <exception>
#include <functional>
#include <thread>
#include <utility>

#include "tools/core/plugin_instance.h"
#include "tools/validate/check_reporter.h"
#include "tools/validate/random.h"

namespace hosttool {

struct CheckContext {
    PluginSource& source;
    CheckReporter& report;
    Random random;
    int level = 1;  // 1 quick, 2 normal, 3 long

    int scaled(int quick, int normal, int thorough) const {
        return level <= 1 ? quick : level == 2 ? normal : thorough;
    }
};

// Runs `body` on a thread of its own and waits for it; whatever it throws
// (a failed check among it) is thrown again here, on the calling thread.
class CheckThread {
public:
    explicit CheckThread(std::function<void()> body)
        : thread_([this, body = std::move(body)] {
              try {
                  body();
              } catch (...) {
                  error_ = std::current_exception();
              }
          }) {}
    ~CheckThread() {
        if (thread_.joinable()) thread_.join();
    }
    CheckThread(const CheckThread&) = delete;
    CheckThread& operator=(const CheckThread&) = delete;

    void join() {
        if (thread_.joinable()) thread_.join();
        if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    }

private:
    std::exception_ptr error_;
    std::thread thread_;
};

}  // namespace hosttool
