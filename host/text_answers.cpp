/*
 * Moves text across the host boundary: bounded copies going out, and typed parameter values coming
 * in.
 */
#include <cstring>

#include "host/answers.h"

namespace host {

// The destination needs limit + 1 bytes: a limit of 24 can write 25. A limit of 0 writes the
// terminator alone.
void copyText(void* destination, const char* text, std::size_t limit) {
    auto* out = static_cast<char*>(destination);
    std::size_t n = 0;
    if (text != nullptr) {
        while (n < limit && text[n] != '\0') ++n;
        std::memcpy(out, text, n);
    }
    out[n] = '\0';
}

bool applyParameterText(zrn::Plugin& plugin, VstInt32 index, const char* text) {
    if (!plugin.isValidParameter(index) || text == nullptr) return false;
    float plain = 0.0f;
    // parseText refuses NaN, so "nan" typed by the user changes nothing.
    if (!plugin.parameters[static_cast<std::size_t>(index)].parseText(text, plain)) return false;
    plugin.setPlainValue(index, plain);
    return true;
}

}  // namespace host
