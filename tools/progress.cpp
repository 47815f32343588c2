/*
 * Draws the bar by returning to the start of the line and overwriting it, then blanks it once at
 * the end. The last percentage shown decides both whether to redraw and whether there is anything
 * to wipe.
 */
#include "tools/progress.h"

#include <cstdio>
#include <ostream>
#include <string>

namespace hosttool {

namespace {
constexpr int kBarWidth = 40;
}

ProgressBar::ProgressBar(std::ostream& out, bool enabled, std::int64_t totalFrames, double sampleRate)
    : out_(out), enabled_(enabled && totalFrames > 0), total_(totalFrames), sampleRate_(sampleRate) {}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::update(std::int64_t doneFrames) {
    if (!enabled_) return;
    // Must stay within 0 to 100, as both string lengths below derive from it: 50 gives 20 filled
    // and 20 empty cells.
    const int percent = static_cast<int>(doneFrames * 100 / total_);
    if (percent == shownPercent_) return;
    shownPercent_ = percent;
    const int filled = percent * kBarWidth / 100;
    char line[160];
    std::snprintf(line, sizeof line, "\r[%s%s] %3d%%  %.1f / %.1f s", std::string(filled, '#').c_str(),
                  std::string(kBarWidth - filled, '.').c_str(), percent, doneFrames / sampleRate_,
                  total_ / sampleRate_);
    out_ << line << std::flush;
}

void ProgressBar::finish() {
    if (!enabled_ || shownPercent_ < 0) return;
    out_ << "\r" << std::string(kBarWidth + 32, ' ') << "\r" << std::flush;
    enabled_ = false;
}

}  // namespace hosttool
