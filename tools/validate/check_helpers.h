// What the checks share: the rates hosts run at, picks of input, starting an
// effect, comparing saved states and waiting for threads to end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/validate/check_context.h"
#include "tools/validate/instance.h"
#include "tools/validate/process_resources.h"

namespace hosttool {

// The rates hosts offer, lowest to highest.
extern const std::vector<double> kStandardRates;

// A standard rate mostly, now and then any whole rate from 8000 to 192000 Hz.
double anyRate(Random& random);
// A rate of at most 48 kHz, for checks whose point is not the rate.
double everydayRate(Random& random);
// Any input that is finite.
Signal finiteSignal(Random& random);
// One block of 1..largest frames of finite input. (Two draws in one call's
// arguments would come in an order that differs between compilers.)
void randomBlock(Instance& instance, Random& random, int largest, bool inPlace = false);

// Created, opened, given a rate and a block size, resumed.
std::unique_ptr<Instance> startInstance(CheckContext& context, double rate, int blockSize);

// Fails the check with `what` and where two saved states part when they
// differ: chunks byte for byte, parameter values up to rounding.
void expectSameState(CheckContext& context, Instance& instance, const std::vector<std::uint8_t>& expected,
                     const std::vector<std::uint8_t>& actual, const std::string& what);
// The same for parameter values, which may differ by rounding only.
void expectSameValues(CheckContext& context, const std::vector<float>& expected, const std::vector<float>& actual,
                      const std::string& what);

// Fails when the plug-in keeps chunks but gave none.
void expectState(CheckContext& context, Instance& instance, const std::vector<std::uint8_t>& state,
                 const std::string& when);

// Threads and descriptors end a moment after the call that ends them; this
// waits (boundedly) until they are back at `baseline`, and returns what remains.
ProcessResources settledResources(const ProcessResources& baseline);
// Fails when more threads run or more descriptors are open than at `baseline`.
void expectNothingLeftRunning(CheckContext& context, const ProcessResources& baseline, const std::string& after);

std::string plural(std::int64_t count, const char* one, const char* many);

}  // namespace hosttool
