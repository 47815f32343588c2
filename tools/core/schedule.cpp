/*
 * Converts a position to a frame: seconds by sample rate alone (1.5 at 48000 gives 72000), musical
 * units through the tempo map.
 */
#include "tools/core/schedule.h"

#include <cmath>

#include "tools/core/transport.h"

namespace hosttool {

std::int64_t frameOf(const Position& position, const TempoMap& tempo, double barQuarters) {
    if (position.unit == Position::Unit::Seconds) return std::llround(position.amount * tempo.sampleRate());
    return tempo.frameAt(position.quarters(barQuarters));
}

}  // namespace hosttool
