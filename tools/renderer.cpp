/*
 * Runs a render as a loop over blocks that knows nothing of the plug-in format, with a VST plug-in
 * attached to it through two functions. Each pass applies the changes that are due, moves the
 * transport, reads input, processes, replaces non-finite samples and hands the result to the
 * callbacks. The buffers are allocated once at the full block size and reused, so no block may be
 * longer than that.
 */
#include "tools/renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "tools/host_callback.h"
#include "tools/plugin_library.h"
#include "tools/render_source.h"
#include "tools/time_info.h"
#include "tools/transport.h"

namespace hosttool {

namespace {

// Plug-ins may use aligned vector loads on the buffers a host gives them.
constexpr std::size_t kBufferAlignment = 64;

// Memory from std::aligned_alloc goes back through std::free; unique_ptr's default delete would
// not match it.
struct FreeDeleter {
    void operator()(float* p) const { std::free(p); }
};

class BlockBuffers {
public:
    BlockBuffers(int channels, int frames) {
        // Rounded up because std::aligned_alloc wants a multiple of the alignment: 100 frames take
        // 400 bytes and get 448.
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
void fillInputs(BlockBuffers& buffers, int pins, float* const* source, int sources, int frames) {
    for (int pin = 0; pin < pins; ++pin) {
        float* out = buffers.channel(pin);
        const float* a = nullptr;
        const float* b = nullptr;
        if (sources == 1 && pin < 2) a = source[0];
        if (sources >= 2 && pin < 2) a = source[pin];
        if (sources >= 2 && pins == 1) {
            a = source[0];
            b = source[1];
        }
        // Pins past the second have no source and get silence, written anew each block because the
        // buffers are reused.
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

// The changes must be sorted by frame, since only the next one is looked at. callbacks.tail must
// be set; block and progress may be empty.
RenderResult renderBlocks(RenderSource& input, int blockSize, const std::vector<ScheduledChange>& changes,
                          Transport& transport, const RenderCallbacks& callbacks,
                          const std::function<void(const ScheduledChange&)>& apply, const BlockStep& process) {
    BlockBuffers source(2, blockSize);
    BlockBuffers stereo(2, blockSize);
    const int sources = input.channels();
    RenderResult result;

    // The render's length, once the input's is known.
    std::int64_t total = -1;
    // An input that cannot tell its length leaves total at -1, and the loop runs until a short
    // read settles it.
    if (const auto frames = input.frames()) total = *frames + callbacks.tail(*frames);
    bool inputEnded = false;

    std::size_t nextChange = 0;
    std::int64_t frame = 0;
    while (total < 0 || frame < total) {
        // Due changes are applied before the block's end is chosen, so the next one lies after
        // this frame and cannot make the block empty.
        while (nextChange < changes.size() && changes[nextChange].frame <= frame) {
            apply(changes[nextChange]);
            ++nextChange;
        }
        transport.advanceTo(frame);
        // With blocks of 512 and a change at 700, and no boundary nearer, the blocks run 0 to 512,
        // 512 to 700, then on from 700.
        std::int64_t end = std::min(frame + blockSize, transport.nextBoundary(frame));
        if (total >= 0) end = std::min(end, total);
        if (nextChange < changes.size()) end = std::min(end, changes[nextChange].frame);
        int n = static_cast<int>(end - frame);

        const int got = inputEnded ? 0 : input.read(source.pointers(), n);
        // The first short read marks the end, and read is not called again. At frame 1024, 100
        // frames of 512 with a tail of 200 make the total 1324 and cut this block to 300.
        if (got < n && !inputEnded) {
            inputEnded = true;
            const std::int64_t inputFrames = frame + got;
            // A header may promise more than the file holds; the input's real end counts.
            total = inputFrames + callbacks.tail(inputFrames);
            // Reached when the input ends exactly at a block's start and has no tail, or is empty:
            // no block is run for it.
            if (frame >= total) break;
            n = static_cast<int>(std::min<std::int64_t>(n, total - frame));
        }
        // Silence replaces what the last read left in the buffer, here and in the tail's blocks,
        // where got is 0.
        for (int c = 0; c < sources; ++c)
            std::memset(source.channel(c) + got, 0, sizeof(float) * static_cast<std::size_t>(std::max(n - got, 0)));

        process(source.pointers(), sources, stereo.pointers(), n);
        // Cleared only once the block has run, so process still sees the state with its changes
        // marked.
        transport.clearChanged();
        for (int c = 0; c < 2; ++c) {
            float* to = stereo.channel(c);
            for (int i = 0; i < n; ++i) {
                // Done before the block callback, which therefore gets finite samples only. The
                // count is per sample, so a frame bad on both sides adds two.
                if (!std::isfinite(to[i])) {
                    to[i] = 0.0f;
                    ++result.nonFiniteSamples;
                }
            }
        }
        // A mono input is handed over as both sides.
        const float* given[2] = {source.channel(0), source.channel(sources > 1 ? 1 : 0)};
        if (callbacks.block) callbacks.block(stereo.pointers(), given, n);
        ++result.blocks;
        frame += n;
        if (callbacks.progress) callbacks.progress(frame);
    }
    result.frames = frame;
    return result;
}

RenderResult render(Plugin& plugin, HostCallback& host, RenderSource& input, int blockSize,
                    const std::vector<ScheduledChange>& changes, Transport& transport,
                    const RenderCallbacks& callbacks) {
    BlockBuffers inputs(plugin.numInputs(), blockSize);
    BlockBuffers outputs(plugin.numOutputs(), blockSize);
    // The destructor lowers the flag even when a callback or the plug-in throws.
    struct Rendering {
        HostCallback& host;
        explicit Rendering(HostCallback& h) : host(h) { host.rendering = true; }
        ~Rendering() { host.rendering = false; }
    } rendering(host);
    const auto apply = [&](const ScheduledChange& change) { plugin.setParameter(change.index, change.value); };
    const auto process = [&](float* const* source, int sources, float* const* stereo, int n) {
        // Set before the plug-in runs, since a VST plug-in asks its host for the time from within
        // its process call.
        host.timeInfo = vstTimeInfo(transport.state());
        // The plug-in works on copies, so the source buffers reach the block callback as they were
        // read.
        fillInputs(inputs, plugin.numInputs(), source, sources, n);
        plugin.process(inputs.pointers(), outputs.pointers(), n);
        for (int c = 0; c < 2; ++c) {
            // Without outputs there is no channel to copy, and std::min below would give -1.
            if (plugin.numOutputs() == 0) {
                std::memset(stereo[c], 0, sizeof(float) * static_cast<std::size_t>(n));
                continue;
            }
            // A mono plug-in's one output goes to both sides.
            const float* from = outputs.channel(std::min(c, plugin.numOutputs() - 1));
            std::memcpy(stereo[c], from, sizeof(float) * static_cast<std::size_t>(n));
        }
    };
    return renderBlocks(input, blockSize, changes, transport, callbacks, apply, process);
}

}  // namespace hosttool
