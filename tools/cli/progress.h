// A progress bar on one terminal line with the time left, redrawn when the
// percentage moves and wiped when the render is done.
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace hosttool {

class ProgressBar {
public:
    // A negative `totalFrames`: the length is not known.
    ProgressBar(std::ostream& out, bool enabled, std::int64_t totalFrames, double sampleRate);
    ~ProgressBar();
    void update(std::int64_t doneFrames);
    void finish();
    // "1:05", "2:00:00"
    static std::string formatSeconds(double seconds);

private:
    std::ostream& out_;
    bool enabled_;
    std::int64_t total_;
    double sampleRate_;
    std::chrono::steady_clock::time_point started_;
    int shownPercent_ = -1;
};

}  // namespace hosttool
