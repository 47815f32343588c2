/*
 * Turns the user's text for a timeline position into an amount and a unit, and such a pair back
 * into words. Parsing scans a decimal prefix, converts that prefix alone, then matches what
 * follows against the known units. Each refusal goes through one usage error that quotes the whole
 * text.
 */
#include "tools/core/position.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "tools/core/host_error.h"
#include "tools/core/text.h"

namespace hosttool {

Position parsePosition(const std::string& text, const std::string& what) {
    const auto bad = [&](const std::string& why) -> Position {
        fail(ExitCode::Usage, what + " '" + text + "' is not a position: " + why +
                                  " (write beats as 8, bars as 2bars, seconds as 1.5s)");
    };
    // Only plain decimals: strtod alone would also take "inf", "nan" and hex.
    std::size_t end = 0;
    bool digits = false;
    bool point = false;
    // Stops at the first character that cannot extend the number: "1.5s" ends at 3, and "1.2.3"
    // also at 3, leaving ".3" to be refused as a unit.
    while (end < text.size()) {
        const char c = text[end];
        if (std::isdigit(static_cast<unsigned char>(c))) {
            digits = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
        ++end;
    }
    // A point alone gets past the scan, so digits are checked, not the length scanned.
    if (!digits) return bad(text.empty() || text[0] != '-' ? "it does not start with a number" : "it is negative");
    const double amount = std::strtod(text.substr(0, end).c_str(), nullptr);
    // A long enough run of digits overflows to infinity.
    if (!std::isfinite(amount)) return bad("the number is too large");

    // "2 bars" reads as "2bars", but a space after the unit is refused.
    std::size_t unitStart = end;
    while (unitStart < text.size() && text[unitStart] == ' ') ++unitStart;
    const std::string unit = lowered(text.substr(unitStart));
    Position position;
    position.amount = amount;
    if (unit.empty() || unit == "beat" || unit == "beats") {
        position.unit = Position::Unit::Beats;
    } else if (unit == "bar" || unit == "bars") {
        position.unit = Position::Unit::Bars;
    } else if (unit == "s") {
        position.unit = Position::Unit::Seconds;
    } else {
        return bad("unknown unit '" + text.substr(unitStart) + "'");
    }
    return position;
}

std::string describe(const Position& position) {
    std::ostringstream text;
    text << position.amount;
    switch (position.unit) {
        case Position::Unit::Beats: text << (position.amount == 1.0 ? " beat" : " beats"); break;
        case Position::Unit::Bars: text << (position.amount == 1.0 ? " bar" : " bars"); break;
        case Position::Unit::Seconds: text << " s"; break;
    }
    return text.str();
}

}  // namespace hosttool
