#include "lv2/transport.h"

#include <cmath>

#include <lv2/atom/util.h>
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

// The atom's number, whichever numeric type the host chose; false for others.
bool numberOf(const LV2_Atom* atom, const TimeUris& u, double& value) {
    if (atom == nullptr) return false;
    if (atom->type == u.atomFloat && atom->size >= sizeof(float)) {
        value = reinterpret_cast<const LV2_Atom_Float*>(atom)->body;
    } else if (atom->type == u.atomDouble && atom->size >= sizeof(double)) {
        value = reinterpret_cast<const LV2_Atom_Double*>(atom)->body;
    } else if (atom->type == u.atomInt && atom->size >= sizeof(std::int32_t)) {
        value = reinterpret_cast<const LV2_Atom_Int*>(atom)->body;
    } else if (atom->type == u.atomLong && atom->size >= sizeof(std::int64_t)) {
        value = static_cast<double>(reinterpret_cast<const LV2_Atom_Long*>(atom)->body);
    } else {
        return false;
    }
    return std::isfinite(value);
}

}  // namespace

void Transport::read(const LV2_Atom_Object* object, Position& p) const {
    LV2_ATOM_OBJECT_FOREACH (object, property) {
        double v = 0.0;
        if (!numberOf(&property->value, uris_, v)) continue;
        const LV2_URID key = property->key;
        if (key == uris_.beatsPerMinute && v > 0.0) p.beatsPerMinute = v;
        else if (key == uris_.speed) p.speed = v;
        else if (key == uris_.bar) p.bar = static_cast<std::int64_t>(std::llround(v));
        else if (key == uris_.barBeat && v >= 0.0) p.barBeat = v;
        else if (key == uris_.beatsPerBar && v > 0.0) p.beatsPerBar = v;
        else if (key == uris_.beatUnit && v > 0.0) p.beatUnit = v;
        else if (key == uris_.frame) p.frame = v;
    }
    p.known = true;
}

void Transport::beginBlock(const LV2_Atom_Sequence* events, std::uint32_t frames, double sampleRate) {
    hasPending_ = false;
    // No URI maps to 0: without ids (no map) nothing on the port is a position.
    if (uris_.position == 0 || uris_.atomObject == 0) return;
    if (events == nullptr || events->atom.size < sizeof(LV2_Atom_Sequence_Body)) return;
    bool later = false;
    Position next = start_;
    std::int64_t laterFrame = 0;
    LV2_ATOM_SEQUENCE_FOREACH (events, event) {
        const LV2_Atom& body = event->body;
        if (body.type != uris_.atomObject && body.type != uris_.atomBlank) continue;
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&body);
        if (object->body.otype != uris_.position) continue;
        if (event->time.frames <= 0 && !later) {
            read(object, start_);
            next = start_;
        } else {
            read(object, next);
            later = true;
            laterFrame = event->time.frames;
        }
    }
    // Positions that arrive inside the block hold from their frame on; the
    // next block starts from the last of them, moved on to its first frame.
    if (later) pending_ = advanced(next, static_cast<double>(frames) - static_cast<double>(laterFrame), sampleRate);
    hasPending_ = later;
}

void Transport::endBlock(std::uint32_t frames, double sampleRate) {
    start_ = hasPending_ ? pending_ : advanced(start_, static_cast<double>(frames), sampleRate);
    hasPending_ = false;
}

void Transport::fill(ProcessContext& context) const {
    if (!start_.known) return;
    const Position& p = start_;
    // Quarter notes, the framework's musical unit.
    const double quarters = 4.0 / p.beatUnit;
    const double barStart = static_cast<double>(p.bar) * p.beatsPerBar * quarters;
    context.hasTimeInfo = true;
    context.isPlaying = p.speed != 0.0;
    context.tempoValid = true;
    context.ppqPositionValid = true;
    context.tempo = p.beatsPerMinute;
    context.ppqPosition = barStart + p.barBeat * quarters;
    context.barStartPosition = barStart;
    context.samplePosition = p.frame;
    context.timeSigNumerator = static_cast<std::int32_t>(std::lround(p.beatsPerBar));
    context.timeSigDenominator = static_cast<std::int32_t>(std::lround(p.beatUnit));
}

Position advanced(const Position& position, double frames, double sampleRate) {
    Position p = position;
    if (!p.known || frames <= 0.0 || sampleRate <= 0.0) return p;
    p.frame += frames * p.speed;
    const double beats = frames / sampleRate * (p.beatsPerMinute / 60.0) * p.speed;
    double barBeat = p.barBeat + beats;
    const double bars = std::floor(barBeat / p.beatsPerBar);
    barBeat -= bars * p.beatsPerBar;
    p.bar += static_cast<std::int64_t>(bars);
    p.barBeat = barBeat < 0.0 ? 0.0 : barBeat;
    return p;
}

}  // namespace lv2layer
