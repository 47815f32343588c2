/*
 * Runs a render as a loop of blocks: due changes are applied, the transport moves, input is read,
 * the plug-in processes, and the cleaned output goes to the callbacks. The loop stops at the
 * input's length plus its tail, a total that is set or corrected when a read comes up short. What
 * differs between formats enters as two functions; `render` binds them to a hosted plug-in.
 */
#include "tools/core/renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "tools/core/block_buffers.h"
#include "tools/core/hosted_plugin.h"
#include "tools/core/render_source.h"
#include "tools/core/transport.h"

namespace hosttool {

RenderResult renderBlocks(RenderSource& input, int blockSize, const std::vector<ScheduledChange>& changes,
                          Transport& transport, const RenderCallbacks& callbacks,
                          const std::function<void(const ScheduledChange&)>& apply, const BlockStep& process) {
    BlockBuffers source(2, blockSize);
    BlockBuffers stereo(2, blockSize);
    const int sources = input.channels();
    RenderResult result;

    // The render's length, once the input's is known.
    std::int64_t total = -1;
    if (const auto frames = input.frames()) total = *frames + callbacks.tail(*frames);
    bool inputEnded = false;

    std::size_t nextChange = 0;
    std::int64_t frame = 0;
    while (total < 0 || frame < total) {
        // Changes must be sorted by frame, as only the next one is looked at. Several at one frame
        // are applied in list order.
        while (nextChange < changes.size() && changes[nextChange].frame <= frame) {
            apply(changes[nextChange]);
            ++nextChange;
        }
        transport.advanceTo(frame);
        // At frame 1000 with blocks of 512 and a change at 1100, the block ends at 1100 and n is
        // 100.
        std::int64_t end = std::min(frame + blockSize, transport.nextBoundary(frame));
        if (total >= 0) end = std::min(end, total);
        if (nextChange < changes.size()) end = std::min(end, changes[nextChange].frame);
        int n = static_cast<int>(end - frame);

        const int got = inputEnded ? 0 : input.read(source.pointers(), n);
        // Asked for 512 at frame 1024 and given 100, the input is 1124 long. With no tail n
        // shrinks to 100; with a tail of 1000 it stays 512 and the last 412 frames are silence.
        if (got < n && !inputEnded) {
            inputEnded = true;
            const std::int64_t inputFrames = frame + got;
            // A header may promise more than the file holds; the input's real end counts.
            total = inputFrames + callbacks.tail(inputFrames);
            if (frame >= total) break;
            n = static_cast<int>(std::min<std::int64_t>(n, total - frame));
        }
        // The buffer still holds the previous block's samples past what was read.
        for (int c = 0; c < sources; ++c)
            std::memset(source.channel(c) + got, 0, sizeof(float) * static_cast<std::size_t>(std::max(n - got, 0)));

        process(source.pointers(), sources, stereo.pointers(), n);
        // Cleared only after the block, whose processing reads the transport's state.
        transport.clearChanged();
        for (int c = 0; c < 2; ++c) {
            float* to = stereo.channel(c);
            for (int i = 0; i < n; ++i) {
                if (!std::isfinite(to[i])) {
                    to[i] = 0.0f;
                    ++result.nonFiniteSamples;
                }
            }
        }
        // A mono input is shown as both stereo channels.
        const float* given[2] = {source.channel(0), source.channel(sources > 1 ? 1 : 0)};
        if (callbacks.block) callbacks.block(stereo.pointers(), given, n);
        ++result.blocks;
        frame += n;
        if (callbacks.progress) callbacks.progress(frame);
    }
    result.frames = frame;
    return result;
}

RenderResult render(HostedPlugin& plugin, RenderSource& input, int blockSize,
                    const std::vector<ScheduledChange>& changes, Transport& transport,
                    const RenderCallbacks& callbacks) {
    const auto apply = [&](const ScheduledChange& change) { plugin.set({change.index, change.value}); };
    const auto process = [&](float* const* source, int sources, float* const* stereo, int n) {
        plugin.process(source, sources, stereo, n, transport.state());
    };
    return renderBlocks(input, blockSize, changes, transport, callbacks, apply, process);
}

}  // namespace hosttool
