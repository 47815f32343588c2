/*
 * Runs one check in a forked child, so that a crash or a hang in the plug-in costs that check and
 * not the whole run. The child writes report lines to one pipe, and what the plug-in prints goes
 * to a second. The parent reads both until the child ends or the deadline passes, kills the
 * child's process group, empties the pipes and judges the report together with how the child
 * ended. Only a child that sent its Done line and exited with 0 counts as having finished.
 */
#include "tools/validate/check_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <new>

#include "tools/core/host_error.h"
#include "tools/core/signal_text.h"
#include "tools/validate/plugin_sources.h"

namespace hosttool {

namespace {

// What a plug-in prints is kept up to this much per check.
constexpr std::size_t kOutputLimit = 64 * 1024;

// Leaves by _exit, so the exit handlers and static destructors inherited from the parent do not
// run a second time here. An exception still leads to finish(), so the parent reads the failure
// from the report; a crash shows by the missing Done line.
[[noreturn]] void runChild(const ValidationCheck& check, const RunSettings& settings, int fd, int outputFd) {
    // A crash here is reported, not dumped; and whatever the plug-in prints
    // goes to the parent, which shows it with this check.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::dup2(outputFd, STDOUT_FILENO);
    ::dup2(outputFd, STDERR_FILENO);
    // Built outside the try block so that the handlers can still report through it.
    CheckReporter report(fd);
    try {
        // Destroyed at the end of the try block, before finish(): a crash while the plug-in is let
        // go still costs the Done line.
        const std::unique_ptr<PluginSource> source = loadPluginSource(settings.pluginPath);
        // The seed comes from the run's seed and the check's name, not from which checks ran
        // earlier.
        CheckContext context{*source, report, Random(checkSeed(settings.seed, check.name)), settings.level};
        check.run(context);
    } catch (const CheckFailed&) {
    } catch (const HostError& error) {
        // CheckFailed is passed over above because fail() has already reported it; the other
        // exceptions are reported here.
        report.failed(error.what());
    } catch (const std::bad_alloc&) {
        report.failed("out of memory");
    } catch (const std::exception& error) {
        report.failed(std::string("the host failed: ") + error.what());
    } catch (...) {
        report.failed("an exception of unknown type reached the host");
    }
    report.finish();
    ::_exit(0);
}

// A line is one kind character and its text, split at the first tab for kinds that carry a key:
// "ncycles", tab, "12" adds 12 to the figure "cycles". An unknown kind matches no case and is
// ignored.
void takeLine(CheckOutcome& outcome, const std::string& line, bool& done) {
    if (line.empty()) return;
    const auto kind = static_cast<ReportLine>(line[0]);
    const std::string text = line.substr(1);
    const auto tab = text.find('\t');
    // Without a tab, find gives npos, which as a length takes the whole text; the value is then
    // empty.
    const std::string key = text.substr(0, tab);
    const std::string value = tab == std::string::npos ? "" : text.substr(tab + 1);
    switch (kind) {
        case ReportLine::Stage: outcome.stage = text; break;
        case ReportLine::Warning: outcome.warnings.push_back(text); break;
        case ReportLine::Failure:
            if (outcome.failure.empty()) outcome.failure = text;
            break;
        case ReportLine::Summary: outcome.summary = text; break;
        case ReportLine::Info: outcome.info.emplace_back(key, value); break;
        case ReportLine::NumberInfo:
            outcome.info.emplace_back(key, value);
            outcome.numericInfo.insert(key);
            break;
        case ReportLine::Figure: outcome.figures[key] += std::strtoll(value.c_str(), nullptr, 10); break;
        case ReportLine::BlockSize: outcome.blockSizes.insert(std::atoi(text.c_str())); break;
        case ReportLine::SampleRate: outcome.sampleRates.insert(std::strtod(text.c_str(), nullptr)); break;
        case ReportLine::Done: done = true; break;
    }
}

// An exit status of 0 gets words too: a plug-in that calls exit(0) ends the child before its Done
// line.
std::string endingOf(int status) {
    if (WIFSIGNALED(status)) return "crashed with " + signalText(WTERMSIG(status));
    if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
    return "ended abnormally";
}

}  // namespace


// A failure and an odd ending are joined: failure "output differs", ending "exited with status 3"
// and stage "closing" give "output differs; then exited with status 3 while closing".
std::string CheckOutcome::reason() const {
    if (status == CheckStatus::Pass || status == CheckStatus::NotApplicable) return summary;
    if (status == CheckStatus::Warn) {
        std::string text;
        for (const std::string& w : warnings) text += (text.empty() ? "" : "; ") + w;
        return text;
    }
    std::string text = failure;
    if (!ending.empty()) {
        const std::string how = ending + (stage.empty() ? "" : " while " + stage);
        text = text.empty() ? how : text + "; then " + how;
    }
    return text.empty() ? "failed" : text;
}

// Returns once the child has been reaped. Trouble with pipes or fork is thrown as a failure of the
// host, not recorded against the check.
CheckOutcome runCheck(const ValidationCheck& check, const RunSettings& settings) {
    CheckOutcome outcome;
    outcome.name = check.name;
    outcome.description = check.description;
    const auto start = std::chrono::steady_clock::now();

    int fds[2];
    int output[2];
    // Close-on-exec keeps the report pipe out of programs the plug-in starts; stdout and stderr,
    // made with dup2, do stay open in them.
    if (::pipe2(fds, O_CLOEXEC) != 0) fail(ExitCode::Failure, std::string("cannot make a pipe: ") + strerror(errno));
    // Nonblocking, so that the parent can read until the pipe is empty without getting stuck.
    if (::pipe2(output, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        fail(ExitCode::Failure, std::string("cannot make a pipe: ") + strerror(errno));
    }
    const pid_t child = ::fork();
    if (child < 0) {
        for (int fd : {fds[0], fds[1], output[0], output[1]}) ::close(fd);
        fail(ExitCode::Failure, std::string("cannot start a check: ") + strerror(errno));
    }
    if (child == 0) {
        // A group of its own, so that helpers the plug-in starts end with the check.
        ::setpgid(0, 0);
        ::close(fds[0]);
        ::close(output[0]);
        // The child writes its output blocking, whatever the parent's end does.
        ::fcntl(output[1], F_SETFL, 0);
        runChild(check, settings, fds[1], output[1]);
    }
    ::close(fds[1]);
    ::close(output[1]);
    // Reads on past the limit and drops the surplus, since a full pipe would block a child that
    // prints a lot.
    const auto takeOutput = [&] {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(output[0], buffer, sizeof buffer)) > 0) {
            // With 65000 bytes kept and 4096 just read, room is 536: that many are added and the
            // output is marked as cut.
            const std::size_t room = kOutputLimit - std::min(kOutputLimit, outcome.pluginOutput.size());
            outcome.pluginOutput.append(buffer, std::min(room, static_cast<std::size_t>(n)));
            if (static_cast<std::size_t>(n) > room) outcome.pluginOutputCut = true;
        }
    };

    ::setpgid(child, child);  // whichever of the two runs first
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    bool done = false;
    bool timedOut = false;
    // Holds the start of a line whose newline has not arrived, as a read can stop in the middle of
    // one.
    std::string pending;
    const auto takeReport = [&] {
        char buffer[4096];
        ssize_t n;
        // An interrupted read is tried again; an empty pipe or its end stops the loop.
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
            if (n <= 0) continue;
            pending.append(buffer, static_cast<std::size_t>(n));
            std::size_t newline;
            while ((newline = pending.find('\n')) != std::string::npos) {
                takeLine(outcome, pending.substr(0, newline), done);
                pending.erase(0, newline + 1);
            }
        }
    };
    // The child's own end decides, not the pipes': a helper the plug-in
    // started may hold them open for as long as it lives.
    int status = 0;
    // Counted from before the fork, on a clock that setting the system time does not move.
    const auto deadline = start + std::chrono::duration<double>(settings.timeoutSeconds);
    for (;;) {
        // The 50 ms limit lets the child's end and the deadline be looked at even while both pipes
        // are silent.
        pollfd p[2] = {{fds[0], POLLIN, 0}, {output[0], POLLIN, 0}};
        ::poll(p, 2, 50);
        takeOutput();
        takeReport();
        // Looked at, not yet reaped: until it is, its group's number is not reused.
        siginfo_t ended{};
        if (::waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 && errno != EINTR) break;
        // While the child still runs, WNOHANG leaves si_pid at the 0 it was given above.
        if (ended.si_pid == child) break;
        // Tested after the child's end, so one that has just finished is not called late.
        if (std::chrono::steady_clock::now() > deadline) {
            timedOut = true;
            break;
        }
    }
    // Whatever the plug-in left running stops with the check.
    ::kill(-child, SIGKILL);
    // The group kill misses a child that has left its group, and the wait below would then last as
    // long as that child.
    if (timedOut) ::kill(child, SIGKILL);
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Lines written after the last read, the Done line perhaps among them, are still in the pipe.
    takeReport();
    takeOutput();
    ::close(fds[0]);
    ::close(output[0]);
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // Comes first because the SIGKILL sent above would otherwise read as a crash.
    if (timedOut) {
        outcome.ending = "did not finish within " + std::to_string(static_cast<int>(settings.timeoutSeconds)) + " s";
    } else if (!done || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        outcome.ending = endingOf(status);
    }
    // A failure or an odd ending outranks warnings, even when the check sent a summary.
    if (!outcome.failure.empty() || !outcome.ending.empty()) outcome.status = CheckStatus::Fail;
    else if (!outcome.warnings.empty()) outcome.status = CheckStatus::Warn;
    else outcome.status = CheckStatus::Pass;
    return outcome;
}

}  // namespace hosttool
