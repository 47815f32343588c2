// The host's transport as LV2 sends it: time:Position objects on the atom
// input, only when something changes. Kept between blocks and carried forward
// by the frames played, so every block starts from where the last one ended.
#pragma once

#include <cstdint>

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include "framework/process_context.h"

namespace lv2layer {

struct TimeUris {
    LV2_URID atomBlank = 0, atomObject = 0, atomFloat = 0, atomDouble = 0, atomInt = 0, atomLong = 0;
    LV2_URID position = 0, bar = 0, barBeat = 0, beatsPerBar = 0, beatUnit = 0, beatsPerMinute = 0,
             speed = 0, frame = 0;

    explicit TimeUris(const LV2_URID_Map& map);
    TimeUris() = default;
};

struct Position {
    bool known = false;  // a time:Position has arrived since activation
    double beatsPerMinute = 120.0;
    double speed = 0.0;
    // A whole number, kept as a double: every bar taken fits its mantissa, so
    // the sums below are exact and no block converts it (armhf does that in
    // library calls).
    double bar = 0.0;
    double barBeat = 0.0;
    double beatsPerBar = 4.0;
    double beatUnit = 4.0;
    double frame = 0.0;
    // The meter rounded, made when a position changes it rather than each block.
    std::int32_t timeSigNumerator = 4;
    std::int32_t timeSigDenominator = 4;
};

class Transport {
public:
    // The properties read: those taken as they come first, then those made into more.
    enum Property { kTempo, kSpeed, kBarBeat, kFrame, kBar, kBeatsPerBar, kBeatUnit, kProperties };

    explicit Transport(const TimeUris& uris);
    Transport() = default;

    // Audio thread: reads this block's events; the block starts from the
    // position sent at its first frame, or else from the carried one.
    void beginBlock(const LV2_Atom_Sequence* events, std::uint32_t frames, double sampleRate);
    // The block's transport, in the framework's terms.
    void fill(zrn::ProcessContext& context) const;
    // After the block: where the next one starts when the host sends nothing.
    void endBlock(std::uint32_t frames, double sampleRate);
    void forget() { start_ = Position{}; }

    const Position& start() const { return start_; }

private:

    // Applies the properties of one time:Position object, whose body of
    // `size` bytes starts at `body`, onto `position`.
    void read(const std::uint8_t* body, std::uint64_t size, Position& position);
    int propertyOf(LV2_URID key, int previous);

    TimeUris uris_;
    LV2_URID keys_[kProperties] = {};
    // The property that followed each one (and, last, the object's start) in
    // the last object read: the first one tried.
    int next_[kProperties + 1] = {};
    Position start_;
    Position pending_;
    bool hasPending_ = false;
};

// `position` moved on by `frames` at its tempo and speed.
void advance(Position& position, double frames, double sampleRate);

}  // namespace lv2layer
