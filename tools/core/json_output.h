// JSON as the tool prints it: keys in the order they were added, two-space
// indents, and text that is not valid UTF-8 (plug-ins answer in any
// encoding) replaced so that the output always parses.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <ostream>

namespace hosttool {

using Json = nlohmann::ordered_json;

// A measured or plug-in value to nine significant digits, as many as a float
// holds: 0.3f reads 0.300000012, not its double's 0.30000001192092896.
// Not a number stays one, which prints as null.
inline double nineDigits(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return std::strtod(text, nullptr);
}

inline void writeJson(const Json& json, std::ostream& out) {
    out << json.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
}

}  // namespace hosttool
