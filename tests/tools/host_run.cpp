/*
 * Runs the host tool inside the test process and gathers its exit code and output. For runs with
 * the probe plug-in, settings travel through environment variables and the log file that comes
 * back is parsed into records. The guard classes change process-wide state (environment, resource
 * limits, a signal handler) and put it back when destroyed, so they should be nested and not used
 * from tests running in parallel threads.
 */
#include "tools/host_run.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/cli/tool.h"
#include "tools/core/audio_file.h"

namespace hosttest {

HostRun runHost(const std::vector<std::string>& args, bool terminal) {
    std::ostringstream out, err;
    HostRun run;
    hosttool::Terminal t;
    t.stderrIsTerminal = terminal;
    run.code = hosttool::runTool(args, out, err, t);
    run.out = out.str();
    run.err = err.str();
    return run;
}

TempFolder::TempFolder(const std::string& parent) {
    const std::filesystem::path under = parent.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(parent);
    // mkdtemp overwrites the six X characters in place, so the string has to be writable.
    std::string pattern = (under / "morrowvane-host-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
}

// A folder that outlives its test is a fault of the test: it is reported,
// never left quietly.
TempFolder::~TempFolder() {
    // The error code overload keeps remove_all from throwing out of a destructor.
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
    if (error || std::filesystem::exists(folder_))
        ADD_FAILURE() << "the test's folder " << folder_ << " is left behind: " << error.message();
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    // Tells an unset variable from one set to an empty string, so the destructor knows whether to
    // restore or to unset.
    had_ = old != nullptr;
    // Copied before setenv, which may invalidate the pointer getenv returned.
    if (had_) old_ = old;
    ::setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (had_) ::setenv(name_.c_str(), old_.c_str(), 1);
    else ::unsetenv(name_.c_str());
}

bool ProbeLog::contains(const std::string& prefix) const { return !linesStartingWith(prefix).empty(); }

// Searching backwards from position 0 can match only at the start of the line; an empty prefix
// matches every line.
std::vector<std::string> ProbeLog::linesStartingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
}

// Splits each line into a kind and its fields. Other kinds stay in `lines` only, and a file that
// cannot be opened gives an empty log.
ProbeLog readProbeLog(const std::string& path) {
    ProbeLog log;
    std::ifstream in(path);
    std::string line;
    bool rendering = false;
    while (std::getline(in, line)) {
        log.lines.push_back(line);
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "start") rendering = true;
        if (kind == "stop") rendering = false;
        if (kind == "block") {
            BlockRecord b;
            fields >> b.start >> b.frames;
            std::string first;
            fields >> first;
            // A block without time information has "none" as its third field: "block 0 512 none"
            // sets start and frames and leaves hasTime as it was.
            if (first != "none") {
                b.hasTime = true;
                b.samplePos = std::stod(first);
                fields >> b.ppq >> b.tempo >> b.barStart >> b.cycleStart >> b.cycleEnd >> b.sigNumerator >>
                    b.sigDenominator >> b.flags >> b.sampleRate;
            }
            log.blocks.push_back(b);
        } else if (kind == "param") {
            ParamRecord p;
            fields >> p.frame >> p.index >> p.value;
            log.allParams.push_back(p);
            // Parameter changes outside a start/stop pair appear in allParams but not here.
            if (rendering) log.renderParams.push_back(p);
        }
    }
    return log;
}

// The variables are set for this run alone and restored on return. The plug-in path goes in front
// of `args`, and a null `log` skips the parsing.
HostRun runProbe(const TempFolder& folder, std::vector<std::string> args, ProbeLog* log, const std::string& mode,
                 const std::string& audio) {
    const std::string logPath = folder.path("probe.log");
    // Removes an earlier run's log, so its lines cannot be taken for this run's.
    std::filesystem::remove(logPath);
    ScopedEnv logEnv("PROBE_LOG", logPath);
    ScopedEnv modeEnv("PROBE_MODE", mode);
    ScopedEnv audioEnv("PROBE_AUDIO", audio);
    args.insert(args.begin(), MORROWVANE_PROBE_PLUGIN_PATH);
    HostRun run = runHost(args);
    if (log != nullptr) *log = readProbeLog(logPath);
    return run;
}

hosttool::Audio readAudio(const std::string& path) { return hosttool::readAudioFile(path); }

void writeAudio(const std::string& path, const hosttool::Audio& audio) {
    hosttool::writeAudioFile(path, audio, hosttool::SampleFormat::Float);
}

NoCoreDumps::NoCoreDumps() {
    ::getrlimit(RLIMIT_CORE, &old_);
    rlimit none = old_;
    // Only the soft limit drops; an unprivileged process could not raise a lowered hard limit
    // again.
    none.rlim_cur = 0;
    ::setrlimit(RLIMIT_CORE, &none);
}
NoCoreDumps::~NoCoreDumps() { ::setrlimit(RLIMIT_CORE, &old_); }

// The handler is installed before the limit shrinks, because a write beyond the limit raises
// SIGXFSZ, which by default ends the process.
FileSizeLimit::FileSizeLimit(rlim_t bytes, sighandler_t onExceeding) : oldSignal_(::signal(SIGXFSZ, onExceeding)) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit small = old_;
    small.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &small);
}
FileSizeLimit::~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, oldSignal_);
}

// Returns the first line with `check` in the column after six characters, or "" if there is none.
// For "tail", "PASS  tail ok" matches, while "PASS  tail-end ok" does not, because a space must
// follow the name.
std::string lineOf(const std::string& report, const std::string& check) {
    std::size_t at = 0;
    while ((at = report.find(check, at)) != std::string::npos) {
        // On the first line rfind finds no newline and returns npos; adding 1 wraps that to 0, the
        // start of the report.
        const std::size_t start = report.rfind('\n', at) + 1;
        const std::size_t end = report.find('\n', at);
        const std::string line = report.substr(start, end - start);
        if (line.size() > 6 && line.compare(6, check.size() + 1, check + " ") == 0) return line;
        // Goes on from the line's end. On a last line without a newline this is npos, and the next
        // search ends the loop.
        at = end;
    }
    return "";
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    // Directory order is unspecified; sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// Binary mode keeps the bytes as they are; a file that cannot be opened reads as an empty string.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace hosttest
