// Runs an installed plug-in library the way a host does, briefly: load it,
// create the effect, set rate and block size, resume, process a few blocks,
// suspend and close. The resume prepares the effect, which starts the
// diagnostics log in the plug-in's folder; closing writes the log's last line.
// Where the log landed is for the caller to check.
//
//   run_installed <library>
//
// Prints "effect <name> id <unique id> version <version>" and exits with 0
// when every step worked.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "support/loaded_plugin.h"
#include "support/recording_host.h"

using namespace testing_host;

namespace {

constexpr float kSampleRate = 48000.0f;
constexpr int kBlockFrames = 256;
constexpr int kBlocks = 16;

std::string fourCC(VstInt32 id) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) text += static_cast<char>((id >> shift) & 0xff);
    return text;
}

bool processSomeBlocks(AEffect* effect) {
    std::vector<float> left(kBlockFrames), right(kBlockFrames), outLeft(kBlockFrames), outRight(kBlockFrames);
    float* ins[2] = {left.data(), right.data()};
    float* outs[2] = {outLeft.data(), outRight.data()};
    long frame = 0;
    for (int block = 0; block < kBlocks; ++block) {
        for (int i = 0; i < kBlockFrames; ++i, ++frame) {
            left[i] = 0.25f * std::sin(6.2831853f * 220.0f * static_cast<float>(frame) / kSampleRate);
            right[i] = -left[i];
        }
        effect->processReplacing(effect, ins, outs, kBlockFrames);
        for (int i = 0; i < kBlockFrames; ++i) {
            if (!std::isfinite(outLeft[i]) || !std::isfinite(outRight[i])) return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <library>\n", argv[0]);
        return 2;
    }
    LoadedPlugin plugin(argv[1]);
    if (!plugin.loaded()) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], plugin.error().c_str());
        return 1;
    }
    RecordingHost host;
    AEffect* effect = plugin.create(RecordingHost::callback());
    if (effect == nullptr || effect->magic != kEffectMagic) {
        std::fprintf(stderr, "VSTPluginMain gave no effect\n");
        return 1;
    }
    char name[64] = {};
    dispatch(effect, effGetEffectName, 0, 0, name);
    dispatch(effect, effSetSampleRate, 0, 0, nullptr, kSampleRate);
    dispatch(effect, effSetBlockSize, 0, kBlockFrames);
    dispatch(effect, effMainsChanged, 0, 1);
    const bool processed = processSomeBlocks(effect);
    dispatch(effect, effMainsChanged, 0, 0);
    std::printf("effect %s id %s version %d\n", name, fourCC(effect->uniqueID).c_str(),
                static_cast<int>(effect->version));
    closeEffect(effect);
    if (!processed) {
        std::fprintf(stderr, "the effect wrote non-finite samples\n");
        return 1;
    }
    return 0;
}
