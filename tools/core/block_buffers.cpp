#include "tools/core/block_buffers.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace hosttool {

namespace {

// Plug-ins may use aligned vector loads on the buffers a host gives them.
constexpr std::size_t kBufferAlignment = 64;

}  // namespace

BlockBuffers::BlockBuffers(int channels, int frames) {
    const std::size_t bytes =
        (sizeof(float) * static_cast<std::size_t>(frames) + kBufferAlignment - 1) / kBufferAlignment * kBufferAlignment;
    for (int c = 0; c < std::max(channels, 1); ++c) {
        float* p = static_cast<float*>(std::aligned_alloc(kBufferAlignment, bytes));
        if (p == nullptr) throw std::bad_alloc();
        std::memset(p, 0, bytes);
        storage_.emplace_back(p);
        pointers_.push_back(p);
    }
}

}  // namespace hosttool
