// Runs part of a test in a child process of its own. The plug-in discovers its
// folder once per process, reading ZRN_PLUGIN_FOLDER at that moment, so a case
// that needs its own log folder or its own installed copy of the library needs
// its own process. The parent forks before it ever loads the plug-in, so the
// child starts with no plug-in state and no other threads.
//
// GoogleTest's assertions would fail only the child's copy of the test, so the
// child reports through a ChildReport and the parent asserts on that.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testing_host {

class ChildReport {
public:
    // A failed expectation: the parent sees `what` in `problems`.
    void check(bool ok, const std::string& what) {
        if (!ok) problems += what + "\n";
    }
    // A result for the parent to examine, such as the log as the child saw it.
    void put(const std::string& key, std::string value) { values[key] = std::move(value); }
    std::string get(const std::string& key) const {
        const auto it = values.find(key);
        return it != values.end() ? it->second : std::string();
    }

    std::string problems;
    std::map<std::string, std::string> values;
};

struct ChildOutcome {
    std::string ending;  // "" when the child ran `body` to its end, else how it ended
    ChildReport report;
};

// ZRN_PLUGIN_FOLDER for the child; kUnset removes it.
inline constexpr const char* kUnset = nullptr;

// Runs `body` in a forked child with ZRN_PLUGIN_FOLDER set to `setting`, and
// returns when the child has ended. An exception escaping `body` is reported
// as a problem.
ChildOutcome runInOwnProcess(const char* setting, const std::function<void(ChildReport&)>& body);

// Runs `count` children at once, each calling `body` with its own number
// 0..count-1, and returns when all have ended.
std::vector<ChildOutcome> runInOwnProcesses(int count, const char* setting,
                                            const std::function<void(ChildReport&, int)>& body);

}  // namespace testing_host
