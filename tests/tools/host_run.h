// Running the command-line host in process, and reading what the probe
// plug-in recorded.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/core/audio.h"

namespace hosttest {

struct HostRun {
    int code = 0;
    std::string out;
    std::string err;
};

// Runs the tool with `args` (without the program name).
HostRun runHost(const std::vector<std::string>& args, bool terminal = false);

// The line of one check in validate's text report, or "".
std::string lineOf(const std::string& report, const std::string& check);

// The names in a folder, sorted.
std::vector<std::string> filesIn(const std::string& folder);

// A file's bytes ("" when it cannot be read).
std::string contents(const std::string& path);

// A fresh folder for one test's files, removed afterwards; under the system's
// temporary folder unless `parent` names another.
class TempFolder {
public:
    explicit TempFolder(const std::string& parent = "");
    ~TempFolder();
    std::string path(const std::string& name) const { return folder_ + "/" + name; }

private:
    std::string folder_;
};

// For one scope, no core dumps: a plug-in crashing on purpose would leave one
// outside the test's folder.
class NoCoreDumps {
public:
    NoCoreDumps();
    ~NoCoreDumps();
    NoCoreDumps(const NoCoreDumps&) = delete;
    NoCoreDumps& operator=(const NoCoreDumps&) = delete;

private:
    rlimit old_{};
};

// For one scope, files of at most `bytes`, and SIGXFSZ answered by
// `onExceeding` (SIG_DFL ends the process, SIG_IGN makes the write fail).
class FileSizeLimit {
public:
    FileSizeLimit(rlim_t bytes, sighandler_t onExceeding);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    sighandler_t oldSignal_;
};

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();

private:
    std::string name_;
    bool had_;
    std::string old_;
};

struct BlockRecord {
    std::int64_t start = 0;
    int frames = 0;
    double samplePos = 0, ppq = 0, tempo = 0, barStart = 0, cycleStart = 0, cycleEnd = 0;
    int sigNumerator = 0, sigDenominator = 0, flags = 0;
    double sampleRate = 0;
    bool hasTime = false;
};

struct ParamRecord {
    std::int64_t frame = 0;
    int index = 0;
    float value = 0;
};

// The probe's log: every line, and the blocks and parameter changes of the
// render (those after "start").
struct ProbeLog {
    std::vector<std::string> lines;
    std::vector<BlockRecord> blocks;
    std::vector<ParamRecord> renderParams;
    std::vector<ParamRecord> allParams;
    bool contains(const std::string& prefix) const;
    std::vector<std::string> linesStartingWith(const std::string& prefix) const;
};

ProbeLog readProbeLog(const std::string& path);

// Runs the host on the probe plug-in with its log going to `folder`.
HostRun runProbe(const TempFolder& folder, std::vector<std::string> args, ProbeLog* log = nullptr,
                 const std::string& mode = "", const std::string& audio = "");

hosttool::Audio readAudio(const std::string& path);
void writeAudio(const std::string& path, const hosttool::Audio& audio);

}  // namespace hosttest
