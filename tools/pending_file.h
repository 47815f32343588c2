// An output file written under a temporary name beside its target and
// renamed over it only once it is complete: a failed or interrupted run never
// leaves a file that looks finished, nor harms the one it would replace.
#pragma once

#include <string>

namespace hosttool {

class PendingFile {
public:
    // Creates the temporary file; throws HostError(File) when it cannot.
    explicit PendingFile(const std::string& target);
    ~PendingFile();  // removes the temporary file unless committed
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    int fd() const { return fd_; }
    const std::string& target() const { return target_; }
    const std::string& temporaryPath() const { return temporary_; }
    // The target is a device or a pipe, written in place.
    bool direct() const { return temporary_.empty(); }

    // Flushes the data to disk, closes the file and renames it over the target.
    void commit();

private:
    std::string target_;
    std::string temporary_;
    int fd_ = -1;
    int slot_ = -1;
};

// On SIGINT, SIGTERM, SIGHUP and SIGPIPE the pending files are removed before
// the signal ends the process as it would have.
void removePendingFilesOnSignals();

// Removes every pending file now; safe in a signal handler or a dying thread.
void removePendingFiles();

// Whether two paths name one file, existing or not ("x.wav" and "./x.wav").
bool sameFile(const std::string& a, const std::string& b);

}  // namespace hosttool
