// Channel buffers for one block, aligned for a plug-in's vector loads.
#pragma once

#include <cstdlib>
#include <memory>
#include <vector>

namespace hosttool {

class BlockBuffers {
public:
    // At least one channel, so that a plug-in without channels gets a valid array.
    BlockBuffers(int channels, int frames);
    float** pointers() { return pointers_.data(); }
    float* channel(int c) { return pointers_[static_cast<std::size_t>(c)]; }

private:
    struct FreeDeleter {
        void operator()(float* p) const { std::free(p); }
    };
    std::vector<std::unique_ptr<float, FreeDeleter>> storage_;
    std::vector<float*> pointers_;
};

}  // namespace hosttool
