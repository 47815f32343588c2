#include "tools/renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "tools/host_callback.h"
#include "tools/plugin_library.h"
#include "tools/transport.h"

namespace hosttool {

namespace {

// Plug-ins may use aligned vector loads on the buffers a host gives them.
constexpr std::size_t kBufferAlignment = 64;

struct FreeDeleter {
    void operator()(float* p) const { std::free(p); }
};

class BlockBuffers {
public:
    BlockBuffers(int channels, int frames) {
        const std::size_t bytes =
            (sizeof(float) * static_cast<std::size_t>(frames) + kBufferAlignment - 1) / kBufferAlignment * kBufferAlignment;
        // At least one pointer, so that a plug-in without channels gets a valid array.
        for (int c = 0; c < std::max(channels, 1); ++c) {
            float* p = static_cast<float*>(std::aligned_alloc(kBufferAlignment, bytes));
            if (p == nullptr) throw std::bad_alloc();
            std::memset(p, 0, bytes);
            storage_.emplace_back(p);
            pointers_.push_back(p);
        }
    }
    float** pointers() { return pointers_.data(); }
    float* channel(int c) { return pointers_[static_cast<std::size_t>(c)]; }

private:
    std::vector<std::unique_ptr<float, FreeDeleter>> storage_;
    std::vector<float*> pointers_;
};

// Which input channel feeds plug-in input `pin`: mono feeds the first two,
// stereo goes across, and a single-input plug-in gets the two averaged.
void fillInputs(BlockBuffers& buffers, int pins, const Audio& input, std::int64_t start, int frames) {
    const int sources = static_cast<int>(input.channels.size());
    for (int pin = 0; pin < pins; ++pin) {
        float* out = buffers.channel(pin);
        const float* a = nullptr;
        const float* b = nullptr;
        if (sources == 1 && pin < 2) a = input.channels[0].data() + start;
        if (sources >= 2 && pin < 2) a = input.channels[static_cast<std::size_t>(pin)].data() + start;
        if (sources >= 2 && pins == 1) {
            a = input.channels[0].data() + start;
            b = input.channels[1].data() + start;
        }
        if (a == nullptr) {
            std::memset(out, 0, sizeof(float) * static_cast<std::size_t>(frames));
        } else if (b == nullptr) {
            std::memcpy(out, a, sizeof(float) * static_cast<std::size_t>(frames));
        } else {
            for (int i = 0; i < frames; ++i) out[i] = 0.5f * (a[i] + b[i]);
        }
    }
}

}  // namespace

RenderResult render(Plugin& plugin, HostCallback& host, const Audio& input, int blockSize,
                    const std::vector<ScheduledChange>& changes, Transport& transport,
                    const std::function<void(std::int64_t done)>& progress) {
    const std::int64_t total = input.frames();
    BlockBuffers inputs(plugin.numInputs(), blockSize);
    BlockBuffers outputs(plugin.numOutputs(), blockSize);
    RenderResult result;
    result.output.sampleRate = input.sampleRate;
    result.output.channels.assign(2, std::vector<float>(static_cast<std::size_t>(total), 0.0f));

    std::size_t nextChange = 0;
    std::int64_t frame = 0;
    struct Rendering {
        HostCallback& host;
        explicit Rendering(HostCallback& h) : host(h) { host.rendering = true; }
        ~Rendering() { host.rendering = false; }
    } rendering(host);
    while (frame < total) {
        while (nextChange < changes.size() && changes[nextChange].frame <= frame) {
            plugin.setParameter(changes[nextChange].index, changes[nextChange].value);
            ++nextChange;
        }
        transport.advanceTo(frame);
        host.timeInfo = transport.timeInfo();
        std::int64_t end = std::min({frame + blockSize, total, transport.nextBoundary(frame)});
        if (nextChange < changes.size()) end = std::min(end, changes[nextChange].frame);
        const int n = static_cast<int>(end - frame);

        fillInputs(inputs, plugin.numInputs(), input, frame, n);
        plugin.process(inputs.pointers(), outputs.pointers(), n);
        transport.clearChanged();
        for (int c = 0; c < 2 && plugin.numOutputs() > 0; ++c) {
            // A mono plug-in's one output goes to both sides.
            const int pin = std::min(c, plugin.numOutputs() - 1);
            const float* from = outputs.channel(pin);
            float* to = result.output.channels[static_cast<std::size_t>(c)].data() + frame;
            for (int i = 0; i < n; ++i) {
                const float v = from[i];
                if (std::isfinite(v)) {
                    to[i] = v;
                } else {
                    to[i] = 0.0f;
                    ++result.nonFiniteSamples;
                }
            }
        }
        ++result.blocks;
        frame = end;
        if (progress) progress(frame);
    }
    return result;
}

}  // namespace hosttool
