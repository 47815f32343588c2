// Typed parameter text on every parameter, as a user types it into a host's
// field: no NaN or out-of-range value in a cell, display texts that fit the
// host's buffer, and a displayed text that, typed back, is accepted and shows
// the same text again.
#include <cstring>
#include <string>

#include "fuzz/fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Host host;
    AEffect* effect = fuzz::open(host);
    // The host's text is zero-terminated; an exact-size copy catches over-reads.
    const std::string typed(reinterpret_cast<const char*>(data), size);

    for (VstInt32 i = 0; i < effect->numParams; ++i) {
        const float before = effect->getParameter(effect, i);
        const VstIntPtr applied =
            fuzz::dispatch(effect, effString2Parameter, i, 0, const_cast<char*>(typed.c_str()));
        fuzz::require(applied == 0 || applied == 1, "effString2Parameter answers 0 or 1");
        if (applied == 0) fuzz::require(effect->getParameter(effect, i) == before, "refused text changes nothing");
    }
    fuzz::checkParameters(effect);
    fuzz::checkDisplayTexts(effect);

    for (VstInt32 i = 0; i < effect->numParams; ++i) {
        char shown[64] = {};
        fuzz::dispatch(effect, effGetParamDisplay, i, 0, shown);
        fuzz::require(fuzz::dispatch(effect, effString2Parameter, i, 0, shown) == 1,
                      "a displayed text typed back is accepted");
        char again[64] = {};
        fuzz::dispatch(effect, effGetParamDisplay, i, 0, again);
        fuzz::require(std::strcmp(shown, again) == 0, "a displayed text typed back shows the same text");
    }
    fuzz::checkParameters(effect);
    fuzz::dispatch(effect, effClose);
    return 0;
}
