// The state chunk reader on arbitrary bytes, as a host hands over a saved
// project: nothing read outside the chunk, no NaN or out-of-range value in a
// cell, and an accepted chunk saved again and reloaded gives the same cells.
#include <vector>

#include "fuzz/fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Host host;
    AEffect* effect = fuzz::open(host);
    // An exact-size copy, so that any read past the end is caught.
    std::vector<std::uint8_t> chunk(data, data + size);
    const VstIntPtr accepted = fuzz::dispatch(effect, effSetChunk, 0, static_cast<VstIntPtr>(size), chunk.data());
    fuzz::require(accepted == 0 || accepted == 1, "effSetChunk answers 0 or 1");
    fuzz::checkParameters(effect);

    if (accepted == 1) {
        std::vector<float> cells;
        for (VstInt32 i = 0; i < effect->numParams; ++i) cells.push_back(effect->getParameter(effect, i));
        void* saved = nullptr;
        const VstIntPtr savedSize = fuzz::dispatch(effect, effGetChunk, 0, 0, &saved);
        fuzz::require(savedSize > 0 && saved != nullptr, "the state can be saved");
        const std::vector<std::uint8_t> copy(static_cast<std::uint8_t*>(saved),
                                             static_cast<std::uint8_t*>(saved) + savedSize);
        fuzz::require(fuzz::dispatch(effect, effSetChunk, 0, savedSize, const_cast<std::uint8_t*>(copy.data())) == 1,
                      "a saved state is accepted");
        for (VstInt32 i = 0; i < effect->numParams; ++i)
            fuzz::require(effect->getParameter(effect, i) == cells[static_cast<std::size_t>(i)],
                          "a saved and reloaded state gives the same cells");
    }
    fuzz::checkDisplayTexts(effect);
    fuzz::dispatch(effect, effClose);
    return 0;
}
