// How many instances of the built VST library fit in this process at a rate:
// instances are made and resumed one after another, never closed, until one
// passes its input through untouched, having had no memory for its rings (or
// until `most`). Run the armhf build under qemu-arm for a 32-bit process.
//
//   morrowvane_instances RATE [most [MiB held back]]
//
// Holding back 1024 MiB of qemu-arm's 4 GiB gives the 3 GiB a 32-bit process
// has under most ARM kernels.
#include <dlfcn.h>
#include <sys/mman.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vst2/vst2.h"

namespace {

constexpr VstInt32 kBlock = 256;
constexpr VstInt32 kPitch = 4;

VstIntPtr hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: morrowvane_instances RATE [most [MiB held back]]\n");
        return 2;
    }
    const double rate = std::atof(argv[1]);
    const int most = argc > 2 ? std::atoi(argv[2]) : 256;
    const std::size_t heldBack = (argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 0ul) << 20;
    if (heldBack > 0 && mmap(nullptr, heldBack, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0) == MAP_FAILED) {
        std::fprintf(stderr, "cannot hold back %zu bytes\n", heldBack);
        return 1;
    }
    void* library = dlopen(MORROWVANE_VST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    using Entry = AEffect* (*)(audioMasterCallback);
    const auto entry = reinterpret_cast<Entry>(dlsym(library, "VSTPluginMain"));

    // A sine, pitched up an octave by every instance that holds its history.
    std::vector<float> in(kBlock), outLeft(kBlock), outRight(kBlock);
    for (VstInt32 i = 0; i < kBlock; ++i) in[i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
    float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {outLeft.data(), outRight.data()};
    int fit = 0;
    for (; fit < most; ++fit) {
        AEffect* effect = entry(&hostCallback);
        if (effect == nullptr) break;
        effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
        effect->dispatcher(effect, effSetBlockSize, 0, kBlock, nullptr, 0.0f);
        effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
        effect->setParameter(effect, kPitch, 1.0f);
        bool untouched = true;
        for (int b = 0; b < 8; ++b) {
            effect->processReplacing(effect, ins, outs, kBlock);
            untouched = untouched && std::memcmp(outLeft.data(), in.data(), sizeof(float) * kBlock) == 0;
        }
        if (untouched) break;
    }
    std::printf("%g Hz: %d instances fit%s\n", rate, fit, fit == most ? " (as many as asked for)" : "");
    return 0;
}
