// The host's suspend/resume cycle as the framework sees it.
#include "framework/plugin.h"

namespace zrn {

void Plugin::setSampleRate(double rate) {
    sampleRate = rate;
    prepared = false;
}

void Plugin::setBlockSize(std::int32_t frames) {
    blockSize = frames;
    prepared = false;
}

void Plugin::resume() {
    if (!prepared) {
        prepare(blockSize, sampleRate);
        prepared = true;
    }
    reset();
    midiInCount = 0;
}

}  // namespace zrn
