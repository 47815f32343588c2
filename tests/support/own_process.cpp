/*
 * Forks a child, runs the body there and brings its report back through a pipe as text. startChild
 * makes the pipe and forks; in the child, runChild sets the environment, runs the body, writes the
 * encoded report and exits without returning. In the parent, finishChild reads to the end of the
 * pipe, then reaps the child, and decodes the report only when the exit status is 0. A child once
 * started must go through finishChild, which closes its descriptor and collects its process.
 */
#include "support/own_process.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace testing_host {

namespace {

// The report travels as entries "key\nlength\nbytes"; problems under a key no
// value uses.
const std::string kProblemsKey = "\x01problems";

// The length lets a value hold newlines of its own: key "log" with value "ok" becomes
// "log\n2\nok", and the next key follows directly. A key must not contain a newline, as decode
// ends it at the first one.
std::string encode(const ChildReport& report) {
    std::string text;
    const auto add = [&text](const std::string& key, const std::string& value) {
        text += key + "\n" + std::to_string(value.size()) + "\n" + value;
    };
    add(kProblemsKey, report.problems);
    for (const auto& [key, value] : report.values) add(key, value);
    return text;
}

bool decode(const std::string& text, ChildReport& report) {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t keyEnd = text.find('\n', at);
        if (keyEnd == std::string::npos) return false;
        const std::size_t lengthEnd = text.find('\n', keyEnd + 1);
        if (lengthEnd == std::string::npos) return false;
        const std::size_t length = std::stoul(text.substr(keyEnd + 1, lengthEnd - keyEnd - 1));
        // Compared by subtraction, as adding a huge length could wrap around. With 5 bytes left
        // and a length of 9 the report counts as cut short.
        if (text.size() - (lengthEnd + 1) < length) return false;
        std::string key = text.substr(at, keyEnd - at);
        std::string value = text.substr(lengthEnd + 1, length);
        if (key == kProblemsKey) {
            report.problems = std::move(value);
        } else {
            report.values[std::move(key)] = std::move(value);
        }
        at = lengthEnd + 1 + length;
    }
    return true;
}

void writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

[[noreturn]] void runChild(int fd, const char* setting, const std::function<void(ChildReport&)>& body) {
    ChildReport report;
    // Exceptions stop here and become problems in the report: the child runs on a copy of the
    // parent's stack, and unwinding further would carry on into the test run's frames.
    try {
        // Compares pointers, so an empty string still sets the variable, to an empty value; only
        // null removes it.
        if (setting != kUnset) {
            setenv("ZRN_PLUGIN_FOLDER", setting, 1);
        } else {
            unsetenv("ZRN_PLUGIN_FOLDER");
        }
        body(report);
    } catch (const std::exception& e) {
        report.check(false, std::string("exception: ") + e.what());
    } catch (...) {
        report.check(false, "exception of unknown type");
    }
    writeAll(fd, encode(report));
    close(fd);
    // No exit handlers: they belong to the parent's test run.
    _exit(0);
}

// A child running, or one that could not be started (`ending` says why).
struct RunningChild {
    pid_t pid = -1;
    int fd = -1;
    std::string ending;
};

RunningChild startChild(const char* setting, const std::function<void(ChildReport&)>& body) {
    RunningChild child;
    int fds[2];
    if (pipe(fds) != 0) {
        child.ending = "no pipe";
        return child;
    }
    // Buffered output would otherwise be written twice, once by each process.
    std::fflush(nullptr);
    child.pid = fork();
    if (child.pid < 0) {
        close(fds[0]);
        close(fds[1]);
        child.ending = "no fork";
        return child;
    }
    if (child.pid == 0) {
        close(fds[0]);
        runChild(fds[1], setting, body);
    }
    // The parent drops its copy of the write end, or its read would never see the end of the pipe.
    // This also comes before the next fork, so no later child inherits it.
    close(fds[1]);
    child.fd = fds[0];
    return child;
}

ChildOutcome finishChild(const RunningChild& child) {
    ChildOutcome outcome;
    if (child.pid < 0) {
        outcome.ending = child.ending;
        return outcome;
    }
    // Reads before waiting: a child blocked on a full pipe could not exit, and waitpid would then
    // never return.
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(child.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(child.fd);

    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
        outcome.ending = "killed by signal " + std::to_string(WTERMSIG(status));
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        outcome.ending = "exit status " + std::to_string(WEXITSTATUS(status));
    } else if (!decode(text, outcome.report)) {
        outcome.ending = "report cut short";
    }
    return outcome;
}

}  // namespace

ChildOutcome runInOwnProcess(const char* setting, const std::function<void(ChildReport&)>& body) {
    return finishChild(startChild(setting, body));
}

std::vector<ChildOutcome> runInOwnProcesses(int count, const char* setting,
                                            const std::function<void(ChildReport&, int)>& body) {
    std::vector<RunningChild> children;
    for (int i = 0; i < count; ++i)
        children.push_back(startChild(setting, [&body, i](ChildReport& report) { body(report, i); }));
    // A child whose report outgrows the pipe waits until its turn comes.
    std::vector<ChildOutcome> outcomes;
    for (const RunningChild& child : children) outcomes.push_back(finishChild(child));
    return outcomes;
}

}  // namespace testing_host
