// The render: the input, block by block, through the plug-in, with the
// scheduled parameter changes and the transport's time information. Nothing
// is held beyond one block, so memory does not grow with the render's length.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tools/core/schedule.h"

namespace hosttool {

class HostedPlugin;
class RenderSource;
class Transport;

struct RenderResult {
    std::int64_t frames = 0;
    std::int64_t nonFiniteSamples = 0;  // written as 0
    std::int64_t blocks = 0;
};

struct RenderCallbacks {
    // The frames of silence after an input `inputFrames` long.
    std::function<std::int64_t(std::int64_t inputFrames)> tail;
    // Each block as stereo: what the plug-in made and what it was given.
    std::function<void(const float* const* output, const float* const* input, int frames)> block;
    std::function<void(std::int64_t done)> progress;
};

// One block: the input (`sources` channels, one or two) in, the stereo
// output written in full; its time information is the transport's.
using BlockStep = std::function<void(float* const* source, int sources, float* const* stereo, int frames)>;

// The block loop every plug-in format shares: blocks at most `blockSize`
// frames, ended early where a change or a transport boundary falls; each
// change is applied before the block starting at its frame. Samples that are
// not numbers are counted and written as 0.
RenderResult renderBlocks(RenderSource& input, int blockSize, const std::vector<ScheduledChange>& changes,
                          Transport& transport, const RenderCallbacks& callbacks,
                          const std::function<void(const ScheduledChange&)>& apply, const BlockStep& process);

// The render of either format: blocks are at most `blockSize` frames and end
// early where a change falls, so every change reaches the plug-in at its own
// frame. The plug-in must be rendering (startRendering).
RenderResult render(HostedPlugin& plugin, RenderSource& input, int blockSize,
                    const std::vector<ScheduledChange>& changes, Transport& transport,
                    const RenderCallbacks& callbacks);

}  // namespace hosttool
