// Positions and durations on the render's timeline as the user writes them:
// "8" or "8beats" (quarter notes), "2bars", "1.5s". Always measured from the
// start of the render, so "0" is the first frame and "2bars" the start of the
// third bar.
#pragma once

#include <string>

namespace hosttool {

struct Position {
    enum class Unit { Beats, Bars, Seconds };
    Unit unit = Unit::Beats;
    double amount = 0.0;

    bool isMusical() const { return unit != Unit::Seconds; }
    // Quarter notes, for a musical position; bars count `barQuarters` each.
    double quarters(double barQuarters) const { return unit == Unit::Bars ? amount * barQuarters : amount; }
};

// Throws HostError(Usage) naming `what` when the text is not a position.
Position parsePosition(const std::string& text, const std::string& what);

std::string describe(const Position& position);

}  // namespace hosttool
