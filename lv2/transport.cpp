#include "lv2/transport.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include <lv2/time/time.h>

namespace lv2layer {

TimeUris::TimeUris(const LV2_URID_Map& map) {
    const auto id = [&map](const char* uri) { return map.map(map.handle, uri); };
    atomBlank = id(LV2_ATOM__Blank);
    atomObject = id(LV2_ATOM__Object);
    atomFloat = id(LV2_ATOM__Float);
    atomDouble = id(LV2_ATOM__Double);
    atomInt = id(LV2_ATOM__Int);
    atomLong = id(LV2_ATOM__Long);
    position = id(LV2_TIME__Position);
    bar = id(LV2_TIME__bar);
    barBeat = id(LV2_TIME__barBeat);
    beatsPerBar = id(LV2_TIME__beatsPerBar);
    beatUnit = id(LV2_TIME__beatUnit);
    beatsPerMinute = id(LV2_TIME__beatsPerMinute);
    speed = id(LV2_TIME__speed);
    frame = id(LV2_TIME__frame);
}

namespace {

// The largest magnitude each property may have; a value past it is ignored as
// a non-number is. Far beyond what a transport means, near enough that every
// sum and product below stays finite and every bar fits its integer.
constexpr double kLargestTempo = 1e6;
constexpr double kLargestSpeed = 1e6;
constexpr double kLargestBar = 1e12;
constexpr double kLargestBeat = 1e12;
constexpr double kLargestMeter = 1e6;
constexpr double kLargestFrame = 1e18;

// Bytes an atom body of `size` takes with its padding, counted in 64 bits so
// that no size a host writes wraps.
std::uint64_t padded(std::uint32_t size) { return (std::uint64_t{size} + 7u) & ~std::uint64_t{7}; }

// An atom:Long's value as the nearest double. On 32-bit targets the compiler
// converts 64-bit integers in a library call; the two halves convert inline,
// the high one exactly, so the one rounding is the sum's, as the call's is.
double doubleOf(std::int64_t value) {
    if constexpr (sizeof(void*) >= 8) {
        return static_cast<double>(value);
    } else {
        const auto high = static_cast<std::int32_t>(value >> 32);
        const auto low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(value));
        return static_cast<double>(high) * 4294967296.0 + static_cast<double>(low);
    }
}

// Every LV2 buffer is 4-byte aligned, not always 8 (Ardour hands the atom
// input 4 bytes off), so a header or value with 64-bit fields may not be read
// where it lies: each is copied out.
template <typename T>
T copied(const std::uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// The number of the atom whose header `atom` is, whichever numeric type the
// host chose; false for others. `whole` tells an integer type, whose value
// needs no rounding to be a bar. The caller has checked that the header's
// size in bytes follow it, and refuses what is not finite by its ranges.
bool numberOf(const LV2_Atom& atom, const std::uint8_t* body, const TimeUris& u, double& value, bool& whole) {
    whole = false;
    if (atom.type == u.atomFloat && atom.size >= sizeof(float)) {
        value = copied<float>(body);
    } else if (atom.type == u.atomDouble && atom.size >= sizeof(double)) {
        value = copied<double>(body);
    } else if (atom.type == u.atomInt && atom.size >= sizeof(std::int32_t)) {
        value = copied<std::int32_t>(body);
        whole = true;
    } else if (atom.type == u.atomLong && atom.size >= sizeof(std::int64_t)) {
        value = doubleOf(copied<std::int64_t>(body));
        whole = true;
    } else {
        return false;
    }
    return true;
}

}  // namespace

Transport::Transport(const TimeUris& uris)
    : uris_(uris),
      keys_{uris.beatsPerMinute, uris.speed, uris.barBeat, uris.frame, uris.bar, uris.beatsPerBar, uris.beatUnit} {}

// The key's property, or kProperties for a key the reader does not take. A
// host sends the same keys in the same order block after block, so the one
// that followed `previous` last time is tried before the others.
int Transport::propertyOf(LV2_URID key, int previous) {
    const int guess = next_[previous];
    if (keys_[guess] == key) return guess;
    for (int k = 0; k < kProperties; ++k) {
        if (keys_[k] == key) {
            next_[previous] = k;
            return k;
        }
    }
    return kProperties;
}

// Each property's range, in the order of Transport::Property: a value outside
// it, a non-number or an infinity, is ignored. The tempo and the beats per bar
// must also be above 0.
constexpr double kLowest[] = {0.0, -kLargestSpeed, 0.0, -kLargestFrame, -kLargestBar, 0.0, 1.0};
constexpr double kHighest[] = {kLargestTempo, kLargestSpeed, kLargestBeat, kLargestFrame,
                               kLargestBar, kLargestMeter, kLargestMeter};
constexpr unsigned kAboveZero = 1u << Transport::kTempo | 1u << Transport::kBeatsPerBar;
constexpr double Position::*kCells[] = {&Position::beatsPerMinute, &Position::speed, &Position::barBeat,
                                        &Position::frame};
static_assert(Transport::kBarBeat == 2 && Transport::kFrame == 3 && Transport::kBar == 4 &&
              Transport::kBeatUnit == 6 && Transport::kProperties == 7);

// The sizes inside an object are the host's to get wrong: a property whose
// header or value runs past the object's end ends the object there.
void Transport::read(const std::uint8_t* body, std::uint64_t size, Position& p) {
    int previous = kProperties;  // the object's start
    for (std::uint64_t at = sizeof(LV2_Atom_Object_Body); at < size && size - at >= sizeof(LV2_Atom_Property_Body);) {
        // The key and the value's header; the context is not read.
        const std::uint8_t* property = body + at;
        const auto key = copied<LV2_URID>(property + offsetof(LV2_Atom_Property_Body, key));
        const auto header = copied<LV2_Atom>(property + offsetof(LV2_Atom_Property_Body, value));
        if (header.size > size - at - sizeof(LV2_Atom_Property_Body)) break;
        at += sizeof(LV2_Atom_Property_Body) + padded(header.size);
        const int k = propertyOf(key, previous);
        if (k == kProperties) continue;
        previous = k;
        double v = 0.0;
        bool whole = false;
        if (!numberOf(header, property + sizeof(LV2_Atom_Property_Body), uris_, v, whole)) continue;
        if (!(v >= kLowest[k] && v <= kHighest[k]) || (v == 0.0 && (kAboveZero >> k & 1u))) continue;
        if (k < kBar) {
            p.*kCells[k] = v;
        } else if (k == kBar) {
            // Halves away from zero, as llround does.
            p.bar = whole ? v : std::round(v);
        } else if (k == kBeatsPerBar) {
            if (v != p.beatsPerBar) p.timeSigNumerator = static_cast<std::int32_t>(std::lround(v));
            p.beatsPerBar = v;
        } else {
            if (v != p.beatUnit) p.timeSigDenominator = static_cast<std::int32_t>(std::lround(v));
            p.beatUnit = v;
        }
    }
    p.known = true;
}

// The host's buffer holds the sequence's declared size; the sizes of the
// events inside it are checked against that, so no read leaves it.
void Transport::beginBlock(const LV2_Atom_Sequence* events, std::uint32_t frames, double sampleRate) {
    hasPending_ = false;
    // No URI maps to 0: without ids (no map) nothing on the port is a position.
    if (uris_.position == 0 || uris_.atomObject == 0) return;
    if (events == nullptr) return;
    const auto* sequence = reinterpret_cast<const std::uint8_t*>(events);
    const std::uint64_t size = copied<LV2_Atom>(sequence).size;
    if (size < sizeof(LV2_Atom_Sequence_Body)) return;
    bool later = false;
    std::int64_t laterFrame = 0;
    const std::uint8_t* body = sequence + sizeof(LV2_Atom);
    for (std::uint64_t at = sizeof(LV2_Atom_Sequence_Body); at < size && size - at >= sizeof(LV2_Atom_Event);) {
        const auto event = copied<LV2_Atom_Event>(body + at);
        if (event.body.size > size - at - sizeof(LV2_Atom_Event)) break;
        const std::uint8_t* object = body + at + sizeof(LV2_Atom_Event);
        at += sizeof(LV2_Atom_Event) + padded(event.body.size);
        const LV2_Atom& atom = event.body;
        if (atom.type != uris_.atomObject && atom.type != uris_.atomBlank) continue;
        if (atom.size < sizeof(LV2_Atom_Object_Body)) continue;
        if (copied<LV2_Atom_Object_Body>(object).otype != uris_.position) continue;
        if (event.time.frames <= 0 && !later) {
            read(object, atom.size, start_);
            continue;
        }
        // The later positions build on the block's start, which stays as it is.
        if (!later) pending_ = start_;
        read(object, atom.size, pending_);
        later = true;
        laterFrame = event.time.frames;
    }
    // Positions that arrive inside the block hold from their frame on; the
    // next block starts from the last of them, moved on to its first frame.
    if (later) advance(pending_, static_cast<double>(frames) - static_cast<double>(laterFrame), sampleRate);
    hasPending_ = later;
}

// In place: a Position is too large for armhf to copy without a call.
void Transport::endBlock(std::uint32_t frames, double sampleRate) {
    if (hasPending_) start_ = pending_;
    else advance(start_, static_cast<double>(frames), sampleRate);
    hasPending_ = false;
}

void Transport::fill(zrn::ProcessContext& context) const {
    if (!start_.known) return;
    const Position& p = start_;
    // Quarter notes, the framework's musical unit.
    const double quarters = 4.0 / p.beatUnit;
    const double barStart = p.bar * p.beatsPerBar * quarters;
    context.hasTimeInfo = true;
    context.isPlaying = p.speed != 0.0;
    context.tempoValid = true;
    context.ppqPositionValid = true;
    context.tempo = p.beatsPerMinute;
    context.ppqPosition = barStart + p.barBeat * quarters;
    context.barStartPosition = barStart;
    context.samplePosition = p.frame;
    context.timeSigNumerator = p.timeSigNumerator;
    context.timeSigDenominator = p.timeSigDenominator;
}

void advance(Position& p, double frames, double sampleRate) {
    if (!p.known || frames <= 0.0 || sampleRate <= 0.0) return;
    p.frame += frames * p.speed;
    const double beats = frames / sampleRate * (p.beatsPerMinute / 60.0) * p.speed;
    double barBeat = p.barBeat + beats;
    const double bars = std::floor(barBeat / p.beatsPerBar);
    // A transport that would run past the largest bar (or a rate so low that
    // the beats are not a number) keeps its bar and beat.
    if (!(std::fabs(p.bar + bars) <= kLargestBar)) return;
    barBeat -= bars * p.beatsPerBar;
    // Both whole and the sum within the largest bar: exact.
    p.bar += bars;
    p.barBeat = barBeat < 0.0 ? 0.0 : barBeat;
}

}  // namespace lv2layer
