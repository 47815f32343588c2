/*
 * Runs a piece of work in a forked child and relays what it writes. Three pipes lead back to the
 * parent: output, errors, and status lines that add a file (+), drop one (-) or give the result
 * (=). The parent polls them until waitpid reports the child gone, reads what is left, and accepts
 * the run only if the result line and the exit status agree. Otherwise it unlinks the files still
 * on its list and returns a failure.
 */
#include "tools/core/isolated_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "tools/core/host_error.h"
#include "tools/core/pending_file.h"
#include "tools/core/signal_text.h"

namespace hosttool {

namespace {

// The child's result goes on its own pipe as "=CODE", after everything it
// wrote: a child that ends without it did not end by itself.
std::atomic<int> resultFd{-1};

// write may take fewer bytes than offered: if 6 of 10 go, the loop offers the last 4 again. On an
// error other than an interruption the rest is dropped without a report.
void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// An unbuffered stream onto a file descriptor.
class FdBuffer : public std::streambuf {
public:
    explicit FdBuffer(int fd) : fd_(fd) {}

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char byte = traits_type::to_char_type(c);
        writeAll(fd_, &byte, 1);
        return c;
    }
    // Claims the full size even if writeAll gave up, so a failed write does not turn the stream
    // bad.
    std::streamsize xsputn(const char* data, std::streamsize size) override {
        writeAll(fd_, data, static_cast<std::size_t>(size));
        return size;
    }

private:
    int fd_;
};

void sendResult(int code) {
    const int fd = resultFd.load();
    if (fd < 0) return;
    const std::string line = "=" + std::to_string(code) + "\n";
    writeAll(fd, line.data(), line.size());
}

[[noreturn]] void runChild(const std::function<int(std::ostream&, std::ostream&)>& work, pid_t parent, int outFd,
                           int errFd, int statusFd) {
    // A child whose parent is gone would finish a render nobody waits for.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, the death signal will not come; the changed
    // parent number reveals that case.
    if (::getppid() != parent) ::_exit(static_cast<int>(ExitCode::Failure));
    ::dup2(errFd, STDERR_FILENO);
    ::close(errFd);
    watchChildOnSignals(0);
    resultFd.store(statusFd);
    reportPendingFilesTo(statusFd);
    removePendingFilesOnSignals();
    int code = static_cast<int>(ExitCode::Failure);
    {
        FdBuffer outBuffer(outFd), errBuffer(STDERR_FILENO);
        std::ostream out(&outBuffer), err(&errBuffer);
        code = work(out, err);
    }
    // Must carry the same code as _exit, because the parent compares the two. The code has to lie
    // within 0 to 255: 256 would leave as status 0 and not match.
    sendResult(code);
    ::_exit(code);
}

// Everything a pipe holds now.
void drain(int fd, std::string& into) {
    char buffer[16384];
    for (;;) {
        // Ends at end of file or when the pipe is empty. The latter needs a non-blocking
        // descriptor; a blocking one would stall the parent while the child is quiet.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) into.append(buffer, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else return;
    }
}

struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) fail(ExitCode::Failure, std::string("cannot make a pipe: ") + std::strerror(errno));
        read = fds[0];
        write = fds[1];
    }
    ~Pipe() {
        if (read >= 0) ::close(read);
        if (write >= 0) ::close(write);
    }
    void closeWrite() {
        ::close(write);
        // Keeps the destructor from closing an unrelated file that has been given the same number
        // since.
        write = -1;
    }
};

}  // namespace

int runIsolated(const std::function<int(std::ostream& out, std::ostream& err)>& work, std::ostream& out,
                std::ostream& err) {
    Pipe outPipe, errPipe, statusPipe;
    // Text still buffered at the fork would be copied into the child and could come out twice.
    out.flush();
    err.flush();
    std::fflush(nullptr);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) fail(ExitCode::Failure, std::string("cannot start the render: ") + std::strerror(errno));
    if (child == 0) runChild(work, parent, outPipe.write, errPipe.write, statusPipe.write);
    watchChildOnSignals(child);
    outPipe.closeWrite();
    errPipe.closeWrite();
    statusPipe.closeWrite();
    // Only the read ends change; the child's writes still block on a full pipe, so its output
    // waits instead of being lost.
    for (int fd : {outPipe.read, errPipe.read, statusPipe.read}) ::fcntl(fd, F_SETFL, O_NONBLOCK);

    std::string status;
    // No exit status equals -1, so a child that sent no result line cannot count as finished.
    int result = -1;
    std::vector<std::string> adopted;
    // status outlives each call because a line may arrive in pieces: after "=0" without its
    // newline, the text waits for the next round.
    const auto take = [&] {
        std::string text;
        drain(outPipe.read, text);
        if (!text.empty()) out.write(text.data(), static_cast<std::streamsize>(text.size())).flush();
        text.clear();
        drain(errPipe.read, text);
        if (!text.empty()) err.write(text.data(), static_cast<std::streamsize>(text.size())).flush();
        drain(statusPipe.read, status);
        std::size_t newline;
        while ((newline = status.find('\n')) != std::string::npos) {
            const std::string line = status.substr(0, newline);
            status.erase(0, newline + 1);
            if (line.empty()) continue;
            const std::string path = line.substr(1);
            if (line[0] == '+') {
                adoptPendingFile(path);
                adopted.push_back(path);
            }
            if (line[0] == '-') {
                dropPendingFile(path);
                std::erase(adopted, path);
            }
            if (line[0] == '=') result = std::atoi(line.c_str() + 1);
        }
    };
    // The child's own end decides, not the pipes': a helper the plug-in
    // started may hold them open long after.
    int wait = 0;
    for (;;) {
        // The 50 ms limit lets waitpid look at the child even when all three pipes stay silent.
        pollfd p[3] = {{outPipe.read, POLLIN, 0}, {errPipe.read, POLLIN, 0}, {statusPipe.read, POLLIN, 0}};
        ::poll(p, 3, 50);
        take();
        const pid_t done = ::waitpid(child, &wait, WNOHANG);
        if (done == child) break;
        if (done < 0 && errno != EINTR) break;
    }
    // What the child wrote between the last read and its end is still in the pipes, possibly with
    // the result line.
    take();
    watchChildOnSignals(0);
    // A plug-in that calls exit(0) leaves status 0 but result -1, so the run is unfinished. Work
    // that returns 2 sends "=2" and exits with 2: finished, though not a success.
    const bool finished = WIFEXITED(wait) && WEXITSTATUS(wait) == result;
    for (const std::string& path : adopted) {
        if (!finished) ::unlink(path.c_str());
        dropPendingFile(path);
    }
    if (finished) return result;
    std::string how;
    if (WIFSIGNALED(wait)) how = "the plug-in's process was ended by " + signalText(WTERMSIG(wait));
    else if (WIFEXITED(wait)) how = "the plug-in ended the process (exit status " + std::to_string(WEXITSTATUS(wait)) + ")";
    else how = "the plug-in's process ended abnormally";
    err << "morrowvane-host: " << how << " before the run finished; no output written\n";
    return static_cast<int>(ExitCode::Failure);
}

// Sending the code first makes the parent take this end as a finished run with that result.
void endIsolated(int code) {
    sendResult(code);
    ::_exit(code);
}

}  // namespace hosttool
