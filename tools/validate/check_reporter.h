// How a check, running in a child process of its own, tells the battery what
// it did: one line per fact, written to a pipe at once, so that whatever the
// child managed to say survives a crash a moment later.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace hosttool {

// Thrown by CheckReporter::fail once the failure is on its way to the parent.
class CheckFailed : public std::exception {
public:
    const char* what() const noexcept override { return "check failed"; }
};

// The kinds of line, as their first character.
enum class ReportLine : char {
    Stage = 's',    // what the check is doing now
    Warning = 'w',
    Failure = 'f',
    Summary = 'p',  // what a passing check did
    Info = 'i',     // key, tab, value
    NumberInfo = 'I',  // key, tab, a whole number
    Figure = 'n',   // name, tab, count
    BlockSize = 'b',
    SampleRate = 'r',
    Done = 'd',     // the child ran to its end
};

// Figures summed over the battery.
inline constexpr const char* kCycles = "cycles";
inline constexpr const char* kInstances = "instances";
inline constexpr const char* kBlocks = "blocks";
inline constexpr const char* kFrames = "frames";
inline constexpr const char* kThreadOperations = "thread-interleaved operations";
inline constexpr const char* kNonFiniteAfterGarbage = "non-finite outputs after non-finite input";

// Safe to call from several threads.
class CheckReporter {
public:
    explicit CheckReporter(int fd);

    void stage(const std::string& what);
    std::string currentStage();
    void warn(const std::string& what);
    // Reports the failure and throws CheckFailed; only the first one counts.
    [[noreturn]] void fail(const std::string& what);
    // Reports without throwing, for failures caught elsewhere.
    void failed(const std::string& what);
    void summary(const std::string& what);
    void info(const std::string& key, const std::string& value);
    void info(const std::string& key, std::int64_t value);  // a number in JSON

    void add(const char* figure, std::int64_t count);
    void blockSize(int frames);
    void sampleRate(double rate);

    // The figures, then the line that says the child ended by itself.
    void finish();

private:
    void send(ReportLine kind, const std::string& text);

    int fd_;
    std::mutex mutex_;
    std::map<std::string, std::int64_t> figures_;
    // Kept in storage made up front, so that the host's own bookkeeping never
    // shows as a leak of the plug-in's.
    std::vector<bool> blockSizes_;
    std::vector<double> sampleRates_;
    bool failed_ = false;
    std::string stage_;
};

// A step inside whatever the check is doing, such as creating an effect;
// afterwards the check's own step is current again.
class StageScope {
public:
    StageScope(CheckReporter& report, const std::string& what) : report_(report), outer_(report.currentStage()) {
        report_.stage(what);
    }
    ~StageScope() { report_.stage(outer_); }
    StageScope(const StageScope&) = delete;
    StageScope& operator=(const StageScope&) = delete;

private:
    CheckReporter& report_;
    std::string outer_;
};

}  // namespace hosttool
