// The render: the whole input, block by block, through the plug-in, with the
// scheduled parameter changes and the transport's time information.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tools/audio.h"
#include "tools/automation.h"

namespace hosttool {

class HostCallback;
class Plugin;
class Transport;

struct RenderResult {
    Audio output;                    // stereo
    std::int64_t nonFiniteSamples = 0;  // written as 0
    std::int64_t blocks = 0;
};

// `input` holds one or two channels of the render's full length. Blocks are
// at most `blockSize` frames and end early where a change falls, so every
// change reaches the plug-in at its own frame. The plug-in must be resumed.
RenderResult render(Plugin& plugin, HostCallback& host, const Audio& input, int blockSize,
                    const std::vector<ScheduledChange>& changes, Transport& transport,
                    const std::function<void(std::int64_t done)>& progress = {});

}  // namespace hosttool
