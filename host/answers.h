// The pieces of the dispatcher's answers that are more than one line: text
// copies into the host's fixed buffers, pin and parameter records, capability
// words, typed values and the MIDI intake.
#pragma once

#include <cstddef>

#include "framework/plugin.h"
#include "vst2/vst2.h"

namespace host {

// Characters a host buffer holds before the terminator, per kind of text.
inline constexpr std::size_t kProgramNameLimit = 24;
inline constexpr std::size_t kParameterTextLimit = 31;
inline constexpr std::size_t kEffectNameLimit = 32;
inline constexpr std::size_t kVendorTextLimit = 64;

// Copies at most `limit` bytes of `text` (null counts as empty) and always
// writes the terminating zero after them.
void copyText(void* destination, const char* text, std::size_t limit);

void fillPinProperties(VstPinProperties& pin, const char* word, VstInt32 index, VstInt32 pinCount);
void fillParameterProperties(VstParameterProperties& properties, const zrn::Parameter& parameter);

// 1, -1 or 0 for a capability word.
VstIntPtr canDo(const zrn::Plugin& plugin, const char* word);

// Parses `text` for parameter `index` and applies it; true when a value was applied.
bool applyParameterText(zrn::Plugin& plugin, VstInt32 index, const char* text);

// Meaningful bytes of a MIDI message with this status byte.
std::uint8_t midiMessageSize(std::uint8_t status);
// Appends the MIDI entries of a host event list to the input queue until it is full.
void queueMidiEvents(zrn::Plugin& plugin, const VstEvents* events);

}  // namespace host
