/*
 * Describes pins, parameters and abilities to the host. The two fill functions zero the whole
 * record first and cut their texts with copyText, so fields they skip read as zero and labels end
 * in a terminator. They trust the dispatcher to have checked pointer and index, while canDo
 * handles a null word itself.
 */
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/answers.h"

namespace host {

namespace {

// Truncation toward zero that stays defined for any float.
VstInt32 truncateToInt(float value) {
    // NaN would fail both comparisons below and reach the cast, which is undefined for it.
    if (std::isnan(value)) return 0;
    // As a float this constant rounds up to 2147483648; the next float below is 2147483520, which
    // fits.
    if (value >= 2147483647.0f) return 2147483647;
    if (value <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<VstInt32>(value);
}

}  // namespace

void fillPinProperties(VstPinProperties& pin, const char* word, VstInt32 index, VstInt32 pinCount) {
    std::memset(&pin, 0, sizeof pin);
    // Formatted whole, then cut to the record's fields exactly as snprintf would cut them.
    char text[96];
    std::snprintf(text, sizeof text, "%s %d", word, index + 1);
    copyText(pin.label, text, sizeof pin.label - 1);
    std::snprintf(text, sizeof text, "%s%d", word, index + 1);
    copyText(pin.shortLabel, text, sizeof pin.shortLabel - 1);
    pin.flags = kVstPinIsActive;
    // Marks the first pin of a complete pair. With three pins, index 0 is marked, 1 is not, and 2
    // has no partner.
    if (index % 2 == 0 && index + 1 < pinCount) pin.flags |= kVstPinIsStereo;
}

void fillParameterProperties(VstParameterProperties& properties, const zrn::Parameter& parameter) {
    std::memset(&properties, 0, sizeof properties);
    copyText(properties.label, parameter.name.c_str(), sizeof properties.label - 1);
    copyText(properties.shortLabel, parameter.name.c_str(), sizeof properties.shortLabel - 1);
    switch (parameter.kind) {
        case zrn::ParameterKind::Stepped:
        case zrn::ParameterKind::Choice:
            properties.flags = kVstParameterUsesIntegerMinMax | kVstParameterUsesIntStep;
            properties.minInteger = truncateToInt(parameter.minValue);
            properties.maxInteger = truncateToInt(parameter.maxValue);
            properties.stepInteger = 1;
            properties.largeStepInteger = 1;
            break;
        // The integer range stays zero here, as its flag is not set.
        case zrn::ParameterKind::Toggle:
            properties.flags = kVstParameterIsSwitch;
            break;
        case zrn::ParameterKind::Continuous:
            break;
    }
}

VstIntPtr canDo(const zrn::Plugin& plugin, const char* word) {
    if (word == nullptr) return 0;
    // A known word gets a firm 1 or -1; 0 is left for words not recognised.
    const auto yesOrNo = [](bool yes) -> VstIntPtr { return yes ? 1 : -1; };
    const bool takesMidi = plugin.isSynth || plugin.receivesMidi;
    if (std::strcmp(word, "receiveVstEvents") == 0 || std::strcmp(word, "receiveVstMidiEvent") == 0)
        return yesOrNo(takesMidi);
    if (std::strcmp(word, "sendVstEvents") == 0 || std::strcmp(word, "sendVstMidiEvent") == 0)
        return yesOrNo(plugin.sendsMidi);
    if (std::strcmp(word, "receiveVstTimeInfo") == 0) return 1;
    if (std::strcmp(word, "bypass") == 0 || std::strcmp(word, "offline") == 0) return -1;
    return 0;
}

}  // namespace host
