/*
 * Converts a parameter's value between the normalised range, plain units and text, with the
 * formula chosen by kind. Continuous values follow an exponential curve, a straight line or a
 * power curve, and toNormalised inverts whichever one toPlain uses, so the two must change
 * together. parseText does not limit a number to the range; that happens when toNormalised maps
 * it.
 */
#include "framework/parameter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace zrn {

namespace {

// The curve needs the ratio and logarithm of the bounds, so with a zero or negative bound the
// logarithmic flag is ignored and skew decides.
bool usesExponentialCurve(const Parameter& p) {
    return p.logarithmic && p.minValue > 0.0f && p.maxValue > 0.0f;
}

}  // namespace

float Parameter::toPlain(float normalised) const {
    const float n = clampUnit(normalised);
    switch (kind) {
        case ParameterKind::Stepped:
            return std::round(std::fma(n, maxValue - minValue, minValue));
        case ParameterKind::Choice: {
            const int count = choiceCount();
            if (count < 2) return 0.0f;
            // Rounds to the nearest label: with three labels, 0.3 gives round(0.6) = 1. The two
            // end labels therefore cover half the width of a middle one.
            const long i = lroundf(n * static_cast<float>(count - 1));
            if (i < 0) return 0.0f;
            return static_cast<float>(i < count - 1 ? i : count - 1);
        }
        case ParameterKind::Toggle:
            return n >= 0.5f ? 1.0f : 0.0f;
        case ParameterKind::Continuous:
            break;
    }
    // Equal steps of n multiply the value by equal ratios: for 20 to 20000, n = 0.5 gives 20 *
    // sqrt(1000), about 632.
    if (usesExponentialCurve(*this)) return minValue * powf(maxValue / minValue, n);
    if (skew == 1.0f) return std::fma(n, maxValue - minValue, minValue);
    // A skew above 1 raises the low part of the travel: over 0 to 1 with skew 2, n = 0.25 gives
    // 0.5, and toNormalised squares that back to 0.25.
    return minValue + (maxValue - minValue) * powf(n, 1.0f / skew);
}

float Parameter::toNormalised(float plain) const {
    switch (kind) {
        case ParameterKind::Choice: {
            const int count = choiceCount();
            if (count < 2) return 0.0f;
            return clampUnit(plain / static_cast<float>(count - 1));
        }
        case ParameterKind::Toggle:
            return plain >= 0.5f ? 1.0f : 0.0f;
        case ParameterKind::Continuous:
        case ParameterKind::Stepped:
            break;
    }
    // An empty range would divide by zero below.
    if (maxValue == minValue) return 0.0f;
    // The bounds may be given in descending order, so the clamp sorts them while the fraction
    // keeps their direction: from 10 down to 0, plain 7.5 gives -2.5 / -10 = 0.25.
    const float lower = minValue < maxValue ? minValue : maxValue;
    const float upper = minValue < maxValue ? maxValue : minValue;
    float x = plain;
    if (x > upper) x = upper;
    if (x < lower) x = lower;
    if (kind == ParameterKind::Continuous && usesExponentialCurve(*this))
        return clampUnit(logf(x / minValue) / logf(maxValue / minValue));
    const float b = (x - minValue) / (maxValue - minValue);
    if (kind == ParameterKind::Continuous && skew != 1.0f) return clampUnit(powf(b, skew));
    return clampUnit(b);
}

std::string Parameter::formatValue(float plain) const {
    switch (kind) {
        case ParameterKind::Stepped:
            return std::to_string(lroundf(plain));
        case ParameterKind::Choice: {
            if (choices.empty()) return {};
            long i = lroundf(plain);
            if (i < 0) i = 0;
            if (i > choiceCount() - 1) i = choiceCount() - 1;
            return choices[static_cast<std::size_t>(i)];
        }
        case ParameterKind::Toggle:
            return plain >= 0.5f ? "On" : "Off";
        case ParameterKind::Continuous:
            break;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", static_cast<int>(precision), static_cast<double>(plain));
    // A value that rounds to zero never shows a minus sign.
    if (text[0] == '-' && std::strspn(text + 1, "0.") == std::strlen(text + 1)) return text + 1;
    return text;
}

bool Parameter::parseText(const char* text, float& plain) const {
    if (text == nullptr) return false;
    if (kind == ParameterKind::Choice) {
        for (std::size_t i = 0; i < choices.size(); ++i) {
            if (choices[i] == text) {
                plain = static_cast<float>(i);
                return true;
            }
        }
        return false;
    }
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // No number was read. Text after a number is ignored, so "3.5 x" yields 3.5.
    if (end == text) return false;
    const float narrowed = static_cast<float>(value);
    // strtod accepts "nan"; a NaN must never reach a value cell.
    if (std::isnan(narrowed)) return false;
    plain = narrowed;
    return true;
}

Parameter makeChoiceParameter(std::string id, std::string name, std::vector<std::string> labels,
                              int defaultIndex) {
    Parameter p;
    p.kind = ParameterKind::Choice;
    p.id = std::move(id);
    p.name = std::move(name);
    p.choices = std::move(labels);
    p.minValue = 0.0f;
    p.maxValue = p.choices.empty() ? 0.0f : static_cast<float>(p.choices.size() - 1);
    // A choice's plain value is its label index, so the default is stored as that index.
    p.defaultValue = static_cast<float>(defaultIndex);
    return p;
}

}  // namespace zrn
