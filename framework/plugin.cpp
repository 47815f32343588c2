/*
 * Holds the parameter descriptors and, at the same indices, one atomic normalised value for each.
 * Both setters drop an invalid index or a NaN, clamp to 0..1 and finish in storeNormalised, which
 * stores the value before it calls parameterChanged with the plain one. Reads load the normalised
 * value and map it through the descriptor when plain units or text are wanted.
 */
#include "framework/plugin.h"

#include <cmath>

namespace zrn {

Plugin::Plugin() = default;
Plugin::~Plugin() = default;

void Plugin::prepare(std::int32_t, double) {}
void Plugin::reset() {}
void Plugin::parameterChanged(std::int32_t, float) {}
void Plugin::writeExtraState(std::vector<std::uint8_t>&) {}
void Plugin::readExtraState(const std::uint8_t*, std::uint32_t) {}
// Returning false makes parameterDisplayText fall back to the descriptor's own formatValue.
bool Plugin::formatParameter(std::int32_t, std::string&, float) { return false; }

int Plugin::addParameter(const Parameter& parameter) {
    // Reserve first so that a failed allocation leaves both tables parallel.
    parameters.reserve(parameters.size() + 1);
    parameterValues.reserve(parameterValues.size() + 1);
    // Allocated before either table grows. Copying the descriptor can still throw, but the pointer
    // is moved into reserved space only after that has succeeded.
    auto cell = std::make_unique<std::atomic<float>>(parameter.toNormalised(parameter.defaultValue));
    parameters.push_back(parameter);
    parameterValues.push_back(std::move(cell));
    return parameterCount() - 1;
}

// The index is not checked here, so callers must have validated it.
void Plugin::storeNormalised(std::int32_t index, float normalised) {
    // Release: a chunk that reads this value also sees the program or chunk
    // write that stored it begin (state_chunk.cpp).
    parameterValues[static_cast<std::size_t>(index)]->store(normalised, std::memory_order_release);
    parameterChanged(index, parameters[static_cast<std::size_t>(index)].toPlain(normalised));
}

void Plugin::setNormalisedValue(std::int32_t index, float value) {
    if (!isValidParameter(index) || std::isnan(value)) return;
    storeNormalised(index, clampUnit(value));
}

float Plugin::normalisedValue(std::int32_t index) const {
    if (!isValidParameter(index)) return 0.0f;
    return parameterValues[static_cast<std::size_t>(index)]->load(std::memory_order_relaxed);
}

void Plugin::setPlainValue(std::int32_t index, float plain) {
    if (!isValidParameter(index)) return;
    const float n = clampUnit(parameters[static_cast<std::size_t>(index)].toNormalised(plain));
    // clampUnit lets NaN through, so testing after the mapping also catches a NaN that the
    // conversion itself produced.
    if (std::isnan(n)) return;
    storeNormalised(index, n);
}

float Plugin::plainValue(std::int32_t index) const {
    if (!isValidParameter(index)) return 0.0f;
    // The result is snapped by kind: a toggle stored as 0.7 reads as 1.
    return parameters[static_cast<std::size_t>(index)].toPlain(normalisedValue(index));
}

std::string Plugin::parameterDisplayText(std::int32_t index) {
    if (!isValidParameter(index)) return {};
    const float plain = plainValue(index);
    std::string text;
    if (formatParameter(index, text, plain)) return text;
    return parameters[static_cast<std::size_t>(index)].formatValue(plain);
}

}  // namespace zrn
