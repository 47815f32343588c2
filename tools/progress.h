// A progress bar on one terminal line, redrawn when the percentage moves and
// wiped when the render is done.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace hosttool {

class ProgressBar {
public:
    ProgressBar(std::ostream& out, bool enabled, std::int64_t totalFrames, double sampleRate);
    ~ProgressBar();
    void update(std::int64_t doneFrames);
    void finish();

private:
    std::ostream& out_;
    bool enabled_;
    std::int64_t total_;
    double sampleRate_;
    int shownPercent_ = -1;
};

}  // namespace hosttool
