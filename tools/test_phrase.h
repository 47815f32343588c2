// The built-in input: eight bars of drums and a plucked tone at the given
// tempo, with a silent fourth and eighth bar so that a looper sees takes.
// Written with plain arithmetic only (no library sine or exponential), so
// every build makes the same bits.
#pragma once

#include "tools/audio.h"

namespace hosttool {

constexpr int kPhraseBars = 8;

// Stereo; 4/4 bars at `tempo` beats per minute.
Audio makeTestPhrase(double sampleRate, double tempo);

}  // namespace hosttool
