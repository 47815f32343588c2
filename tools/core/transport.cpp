/*
 * Converts between frames and quarter notes across tempo changes, and moves a song position along
 * the render's frames. TempoMap keeps segments of constant tempo; Transport holds a reference to
 * it, so the map must outlive the transport. The song position is computed from the last anchor
 * instead of being summed block by block, so rounding does not pile up. For each block a caller
 * uses advanceTo, state and nextBoundary, then advances to a frame no later than that boundary.
 */
#include "tools/core/transport.h"

#include <algorithm>
#include <cmath>

namespace hosttool {

namespace {

// Elapsed quarter notes over `frames` at `bpm`, computed as one division of
// exact products, so that whole numbers of beats come out whole.
double quartersOver(std::int64_t frames, double bpm, double sampleRate) {
    return static_cast<double>(frames) * bpm / (60.0 * sampleRate);
}

double framesOver(double quarters, double bpm, double sampleRate) { return quarters * 60.0 * sampleRate / bpm; }

constexpr int kMidiClocksPerQuarter = 24;

}  // namespace

TempoMap::TempoMap(double sampleRate, double tempo, std::vector<std::pair<double, double>> changes)
    : sampleRate_(sampleRate) {
    // This segment at frame 0 lets segmentAtFrame step back one entry for any frame from 0 on.
    segments_.push_back({0, 0.0, tempo});
    std::stable_sort(changes.begin(), changes.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [quarters, bpm] : changes) {
        // frameAt sees just the segments built so far, so the changes have to be sorted first. At
        // 48000 Hz and 120 bpm, a change at quarter 4 lands on frame 96000.
        const std::int64_t frame = frameAt(quarters);
        Segment& last = segments_.back();
        // Changes that round to the same frame collapse into one segment with the later tempo,
        // which keeps start frames strictly increasing for the binary searches.
        if (frame <= last.startFrame) {
            last.bpm = bpm;
            continue;
        }
        // The new segment starts where the old one has got to at that frame,
        // so the song position never jumps at a tempo change.
        segments_.push_back({frame, quartersAt(frame), bpm});
    }
}

const TempoMap::Segment& TempoMap::segmentAtFrame(std::int64_t frame) const {
    auto it = std::upper_bound(segments_.begin(), segments_.end(), frame,
                               [](std::int64_t f, const Segment& s) { return f < s.startFrame; });
    return *(it - 1);
}

std::int64_t TempoMap::frameAt(double quarters) const {
    auto it = std::upper_bound(segments_.begin(), segments_.end(), quarters,
                               [](double q, const Segment& s) { return q < s.startQuarters; });
    // A position before the first segment is extrapolated back from it and gives a negative frame.
    const Segment& s = *(it == segments_.begin() ? it : it - 1);
    return s.startFrame + std::llround(framesOver(quarters - s.startQuarters, s.bpm, sampleRate_));
}

double TempoMap::quartersAt(std::int64_t frame) const {
    const Segment& s = segmentAtFrame(frame);
    return s.startQuarters + quartersOver(frame - s.startFrame, s.bpm, sampleRate_);
}

double TempoMap::tempoAt(std::int64_t frame) const { return segmentAtFrame(frame).bpm; }

double TempoMap::fastestTempo() const {
    double fastest = 0.0;
    for (const Segment& s : segments_) fastest = std::max(fastest, s.bpm);
    return fastest;
}

std::int64_t TempoMap::nextChangeAfter(std::int64_t frame) const {
    for (const Segment& s : segments_)
        if (s.startFrame > frame) return s.startFrame;
    return kNever;
}

// playing_ reads settings_ after the move, which works because settings_ is declared before it.
Transport::Transport(const TempoMap& tempo, TransportSettings settings)
    : tempo_(tempo), settings_(std::move(settings)), playing_(settings_.startsPlaying), bpm_(tempo.tempoAt(0)) {
    std::stable_sort(settings_.changes.begin(), settings_.changes.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    if (settings_.cycle && settings_.cycle->first == 0.0) cycleStartSamples_ = 0.0;
    advanceTo(0);
}

double Transport::quartersAfter(std::int64_t frames) const {
    return anchorQuarters_ + quartersOver(frames, bpm_, tempo_.sampleRate());
}

void Transport::anchor() {
    anchorFrame_ = frame_;
    anchorQuarters_ = quarters_;
    anchorSamples_ = samples_;
}

void Transport::advanceTo(std::int64_t frame) {
    const double rate = tempo_.sampleRate();
    // While stopped, only frame_ moves on; the song position holds.
    if (playing_ && frame > frame_) {
        quarters_ = quartersAfter(frame - anchorFrame_);
        samples_ = anchorSamples_ + static_cast<double>(frame - anchorFrame_);
        if (settings_.cycle && !cycleStartSamples_ && quarters_ >= settings_.cycle->first)
            cycleStartSamples_ = anchorSamples_ + framesOver(settings_.cycle->first - anchorQuarters_, bpm_, rate);
    }
    frame_ = frame;
    bool reanchor = false;

    if (settings_.cycle && playing_ && quarters_ >= settings_.cycle->second) {
        const auto [start, end] = *settings_.cycle;
        const double length = end - start;
        // One subtraction is the usual wrap; a position more than a cycle past
        // the end (a cycle shorter than a block step) wraps in one remainder.
        quarters_ -= length;
        // With a cycle from 4 to 8, position 13 becomes 9 after the subtraction, then 4 + fmod(5,
        // 4) = 5.
        if (quarters_ >= end) quarters_ = start + std::fmod(quarters_ - start, length);
        if (quarters_ >= end) quarters_ = start;
        samples_ = cycleStartSamples_.value_or(0.0) + framesOver(quarters_ - start, bpm_, rate);
        changed_ = true;
        reanchor = true;
    }
    // The tempo switches only after the position has moved, so the frames just passed count at the
    // old tempo.
    const double bpm = tempo_.tempoAt(frame);
    if (bpm != bpm_) {
        bpm_ = bpm;
        reanchor = true;
    }
    // Takes all changes due by this frame; of several at one frame, the last decides.
    while (nextChange_ < settings_.changes.size() && settings_.changes[nextChange_].first <= frame) {
        const bool playing = settings_.changes[nextChange_++].second;
        if (playing != playing_) {
            playing_ = playing;
            changed_ = true;
            reanchor = true;
        }
    }
    // Restarting needs a fresh anchor too, or the frames spent stopped would count as played.
    if (reanchor || frame == 0) anchor();
}

std::int64_t Transport::nextBoundary(std::int64_t frame) const {
    std::int64_t next = tempo_.nextChangeAfter(frame);
    for (std::size_t i = nextChange_; i < settings_.changes.size(); ++i) {
        if (settings_.changes[i].first > frame) {
            next = std::min(next, settings_.changes[i].first);
            break;
        }
    }
    if (settings_.cycle && playing_) {
        // The first frame whose song position reaches the cycle end, found
        // with the very formula advanceTo uses.
        const double end = settings_.cycle->second;
        // The estimate may be a frame off through rounding, so the loops step it down, then up,
        // until quartersAfter agrees. From an anchor at 0, quarter 8 at 120 bpm and 48000 Hz is
        // frame 192000.
        std::int64_t wrap =
            anchorFrame_ + static_cast<std::int64_t>(std::ceil(framesOver(end - anchorQuarters_, bpm_, tempo_.sampleRate())));
        while (wrap - 1 > anchorFrame_ && quartersAfter(wrap - 1 - anchorFrame_) >= end) --wrap;
        while (quartersAfter(wrap - anchorFrame_) < end) ++wrap;
        // At least frame + 1, so that a block is never empty.
        next = std::min(next, std::max(wrap, frame + 1));
    }
    return next;
}

TransportState Transport::state() const {
    const double rate = tempo_.sampleRate();
    const double barQuarters = settings_.timeSigNumerator * 4.0 / settings_.timeSigDenominator;
    TransportState t;
    t.frame = frame_;
    t.sampleRate = rate;
    t.songFrames = samples_;
    t.songQuarters = quarters_;
    t.tempo = bpm_;
    // In 6/8 a bar is 3 quarters, so position 7.5 lies in the bar that starts at 6.
    t.barStartQuarters = std::floor(quarters_ / barQuarters) * barQuarters;
    t.timeSigNumerator = settings_.timeSigNumerator;
    t.timeSigDenominator = settings_.timeSigDenominator;
    // Exactly on a clock the distance is 0. At position 1.01 the next clock is 25/24, which is 760
    // frames away at 120 bpm and 48000 Hz.
    const double nextClock = std::ceil(quarters_ * kMidiClocksPerQuarter) / kMidiClocksPerQuarter;
    t.framesToNextClock = static_cast<std::int32_t>(std::llround(framesOver(nextClock - quarters_, bpm_, rate)));
    t.playing = playing_;
    t.changed = changed_;
    t.cycle = settings_.cycle;
    return t;
}

}  // namespace hosttool
