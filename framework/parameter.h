// One automatable control: its descriptor and the mappings between the host's
// normalised 0..1 value and the effect's plain units.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zrn {

enum class ParameterKind : std::uint32_t {
    Continuous = 0,  // any real in the range, along a curve
    Stepped = 1,     // whole numbers in the range
    Toggle = 2,      // 0 or 1
    Choice = 3,      // a label index
};

struct Parameter {
    ParameterKind kind = ParameterKind::Continuous;
    std::string id;  // key in saved state; never shown
    std::string name;
    std::string unit;  // shown by the host beside the value text, never inside it
    float minValue = 0.0f;
    float maxValue = 1.0f;
    float defaultValue = 0.0f;
    float skew = 1.0f;
    bool logarithmic = false;
    std::int32_t precision = 2;
    bool automatable = true;
    std::vector<std::string> choices;

    // Pure mappings; toPlain is called on the audio thread and never allocates.
    float toPlain(float normalised) const;
    float toNormalised(float plain) const;
    std::string formatValue(float plain) const;
    // Fails for unknown labels, text without a leading number, and NaN.
    bool parseText(const char* text, float& plain) const;

    int choiceCount() const { return static_cast<int>(choices.size()); }
};

Parameter makeChoiceParameter(std::string id, std::string name, std::vector<std::string> labels,
                              int defaultIndex);

// Greater than 1 becomes 1, then less than 0 becomes 0; NaN passes through.
inline float clampUnit(float value) {
    if (value > 1.0f) value = 1.0f;
    if (value < 0.0f) value = 0.0f;
    return value;
}

}  // namespace zrn
