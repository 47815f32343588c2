// The diagnostics log "morrowvane-debug.log" as a reader of the file sees it:
// log sessions of a banner, the CSV header, event lines and a closing line.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testing_host {

inline constexpr const char* kLogName = "morrowvane-debug.log";
inline constexpr const char* kBannerPrefix = "Morrowvane Debug 1.6.0, sample_rate=";
inline constexpr const char* kLogHeader =
    "event,frame,take_start,last_signal,time_index,grab_index,requested_frames,retained_frames,"
    "loop_frames,armed,playing,cycling,bpm,cycle_beats,raw_time,raw_grab,input_peak";

std::string logPathIn(const std::string& folder);
std::string readText(const std::string& path);  // "" when there is no such file
std::vector<std::string> splitLines(const std::string& text);

// One event line, its cells keyed by the header's column names.
struct LogRow {
    std::string line;
    std::map<std::string, std::string> cells;
    const std::string& operator[](const std::string& column) const;
};

// Parses an event line; false when it does not have one cell per column.
bool parseRow(const std::string& line, LogRow& row);

struct LogSession {
    std::string sampleRate;  // as the banner gives it
    std::vector<LogRow> events;
    std::string closing;  // the closing line; "" when the session has none
};

struct LogFile {
    std::vector<std::string> before;  // lines written before the first session
    std::vector<LogSession> sessions;
    std::string problems;             // every line out of place, with its number
};

// For logs whose sessions follow one another: an empty line, the banner, the
// header, event lines and the closing line, and the next session after that.
LogFile parseLog(const std::string& text);

// Event names in order.
std::vector<std::string> eventNames(const LogSession& session);

// Counts the complete lines of a growing file, reading only what was added.
class LineCounter {
public:
    explicit LineCounter(std::string path) : path_(std::move(path)) {}
    std::int64_t count();

private:
    std::string path_;
    std::int64_t offset_ = 0;
    std::int64_t lines_ = 0;
};

// Polls `condition` until it holds, within a bound generous enough for an
// emulated build on a busy machine; never a statement about speed.
template <class Condition>
bool eventually(Condition condition);

// Every log file below `root`, as paths relative to it.
std::vector<std::string> logFilesBelow(const std::string& root);

}  // namespace testing_host

#include <chrono>
#include <thread>

template <class Condition>
bool testing_host::eventually(Condition condition) {
    for (int i = 0; i < 60000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return condition();
}
