/*
 * Draws a one-line progress display that overwrites itself by starting each print with a carriage
 * return. update may be called as often as wanted, since it prints only when the shown percent or
 * second changes. finish, also run by the destructor, blanks the line so that later output starts
 * on an empty one.
 */
#include "tools/cli/progress.h"

#include <cstdio>
#include <ostream>
#include <string>

namespace hosttool {

namespace {
constexpr int kBarWidth = 40;
constexpr int kLineWidth = kBarWidth + 48;
}

// A total of zero turns the display off, which keeps update from dividing by zero. A negative
// total means the length is unknown.
ProgressBar::ProgressBar(std::ostream& out, bool enabled, std::int64_t totalFrames, double sampleRate)
    : out_(out), enabled_(enabled && totalFrames != 0), total_(totalFrames), sampleRate_(sampleRate),
      started_(std::chrono::steady_clock::now()) {}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::update(std::int64_t doneFrames) {
    if (!enabled_) return;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    char line[200];
    if (total_ < 0) {
        // A stream of unknown length: how far, no bar.
        const int second = static_cast<int>(doneFrames / sampleRate_);
        // shownPercent_ holds whole seconds in this mode.
        if (second == shownPercent_) return;
        shownPercent_ = second;
        std::snprintf(line, sizeof line, "\r%.1f s rendered in %.0f s", doneFrames / sampleRate_, elapsed);
    } else {
        const int percent = static_cast<int>(doneFrames * 100 / total_);
        if (percent == shownPercent_) return;
        shownPercent_ = percent;
        // 50 percent fills 20 of the 40 places.
        const int filled = percent * kBarWidth / 100;
        // The time left, from the pace so far.
        const double left = doneFrames > 0 ? elapsed * static_cast<double>(total_ - doneFrames) / doneFrames : 0.0;
        std::snprintf(line, sizeof line, "\r[%s%s] %3d%%  %.1f / %.1f s  ETA %s", std::string(filled, '#').c_str(),
                      std::string(kBarWidth - filled, '.').c_str(), percent, doneFrames / sampleRate_,
                      total_ / sampleRate_, doneFrames > 0 ? (formatSeconds(left)).c_str() : "--");
    }
    out_ << line << std::flush;
}

// Rounds to whole seconds first, so 59.6 gives "1:00" and 3661 gives "1:01:01".
std::string ProgressBar::formatSeconds(double seconds) {
    const long s = static_cast<long>(seconds + 0.5);
    char text[32];
    if (s >= 3600) std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

void ProgressBar::finish() {
    // A negative shownPercent_ means there is no line to blank. A second call does nothing.
    if (!enabled_ || shownPercent_ < 0) return;
    out_ << "\r" << std::string(kLineWidth, ' ') << "\r" << std::flush;
    enabled_ = false;
}

}  // namespace hosttool
