// An output file written where nothing takes it for finished, and put in its
// target's place only once it is complete: a failed or interrupted run never
// leaves a file that looks finished, nor harms the one it would replace.
//
// Where the file system has them the file is unnamed (O_TMPFILE) until it is
// complete, so that nothing is left whatever ends the process, even a signal
// no handler sees. Elsewhere it is a hidden temporary beside the target,
// removed on every fatal signal that can be caught and, in a render's child
// process, by the parent that watches it (see isolated_run.h).
#pragma once

#include <sys/types.h>

#include <string>

namespace hosttool {

class PendingFile {
public:
    // Creates the file; throws HostError(File) when it cannot.
    explicit PendingFile(const std::string& target);
    ~PendingFile();  // removes the file unless committed
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    int fd() const { return fd_; }
    const std::string& target() const { return target_; }
    // A path that opens the file as it is now, named or not.
    std::string readablePath() const;
    // The target is a device or a pipe, written in place.
    bool direct() const { return direct_; }

    // Flushes the data to disk, closes the file and puts it in the target's place.
    void commit();

private:
    std::string target_;
    std::string temporary_;  // empty while unnamed
    int fd_ = -1;
    int slot_ = -1;
    bool direct_ = false;
};

// Whether a pending file may be unnamed where the file system has O_TMPFILE
// (the default). Off, every one takes the named temporary, as on a file
// system without it: how the tests reach that path on any machine.
void allowUnnamedPendingFiles(bool allowed);

// On every fatal signal that can be caught (and is not ignored) the pending
// files are removed and a watched child is stopped before the signal ends the
// process as it would have.
void removePendingFilesOnSignals();

// Removes every pending file now; safe in a signal handler or a dying thread.
void removePendingFiles();

// In a render's child: each named temporary made or gone is told on `fd`, as
// a line "+PATH" or "-PATH", so that the parent removes what the child leaves.
void reportPendingFilesTo(int fd);
// In the parent: a file the child told of, removed with the others.
void adoptPendingFile(const std::string& path);
void dropPendingFile(const std::string& path);
// The child a fatal signal to this process stops too (0: none).
void watchChildOnSignals(pid_t child);

// Whether two paths name one file, existing or not ("x.wav", "./x.wav", a
// hard or a symbolic link to it).
bool sameFile(const std::string& a, const std::string& b);

}  // namespace hosttool
