// Musical time over a render. Two clocks run side by side:
// - the render's timeline, on which the user places events: frames from the
//   start, turned into beats by the tempo map;
// - the song position the plug-in is told about: it follows the timeline
//   while the transport plays, holds still while it is stopped, and jumps
//   back to the cycle start when it reaches the cycle end.
// Blocks end wherever the tempo, the transport or the cycle changes, so
// within one block the song position moves linearly.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace hosttool {

constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

class TempoMap {
public:
    // `changes` are (quarter notes on the timeline, beats per minute), in any
    // order; later entries win at the same position.
    TempoMap(double sampleRate, double tempo, std::vector<std::pair<double, double>> changes = {});

    std::int64_t frameAt(double quarters) const;  // nearest frame
    double quartersAt(std::int64_t frame) const;
    double tempoAt(std::int64_t frame) const;
    double fastestTempo() const;
    std::int64_t nextChangeAfter(std::int64_t frame) const;
    double sampleRate() const { return sampleRate_; }

private:
    struct Segment {
        std::int64_t startFrame;
        double startQuarters;
        double bpm;
    };
    const Segment& segmentAtFrame(std::int64_t frame) const;
    double sampleRate_;
    std::vector<Segment> segments_;
};

// What a block is told of the time: the tool's own record, which each
// format's adapter turns into its own.
struct TransportState {
    std::int64_t frame = 0;        // on the render's timeline
    double sampleRate = 0.0;
    double songFrames = 0.0;       // the song position, in frames
    double songQuarters = 0.0;     // the song position, in quarter notes
    double tempo = 0.0;            // beats per minute
    double barStartQuarters = 0.0;
    int timeSigNumerator = 4;
    int timeSigDenominator = 4;
    std::int32_t framesToNextClock = 0;  // of the 24-per-quarter MIDI clock
    bool playing = false;
    bool changed = false;  // first block, or after a start, stop or cycle jump
    std::optional<std::pair<double, double>> cycle;  // quarter notes
};

struct TransportSettings {
    int timeSigNumerator = 4;
    int timeSigDenominator = 4;
    bool startsPlaying = true;
    std::vector<std::pair<std::int64_t, bool>> changes;  // (timeline frame, playing)
    std::optional<std::pair<double, double>> cycle;      // quarter notes, start < end
};

class Transport {
public:
    Transport(const TempoMap& tempo, TransportSettings settings);

    // Moves the song to `frame`, the start of the next block; frames only
    // grow, and no change lies strictly between two calls (see nextBoundary).
    void advanceTo(std::int64_t frame);
    // The first frame after `frame` at which the block must end.
    std::int64_t nextBoundary(std::int64_t frame) const;
    // The time for the block starting at the frame last advanced to. It
    // marks the transport changed on the first block and after a start, stop
    // or cycle jump, until clearChanged says a block was told.
    TransportState state() const;
    void clearChanged() { changed_ = false; }

    bool playing() const { return playing_; }
    double songQuarters() const { return quarters_; }
    double songSamples() const { return samples_; }

private:
    double quartersAfter(std::int64_t frames) const;
    void anchor();

    const TempoMap& tempo_;
    TransportSettings settings_;
    std::size_t nextChange_ = 0;
    std::int64_t frame_ = 0;
    bool playing_;
    bool changed_ = true;
    double bpm_;
    // The song position at frame_, and where its linear run started.
    double quarters_ = 0.0;
    double samples_ = 0.0;
    std::int64_t anchorFrame_ = 0;
    double anchorQuarters_ = 0.0;
    double anchorSamples_ = 0.0;
    std::optional<double> cycleStartSamples_;
};

}  // namespace hosttool
