// The render's input, read block by block: a file streamed from disk or
// standard input, audio already in memory, or the built-in phrase made as it
// is read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tools/core/audio.h"

namespace hosttool {

class AudioReader;

class RenderSource {
public:
    virtual ~RenderSource() = default;
    virtual int channels() const = 0;
    virtual double sampleRate() const = 0;
    virtual std::optional<std::int64_t> frames() const = 0;  // unknown for some streams
    // Fills `frames` frames of every channel unless the input ends first;
    // returns how many it filled.
    virtual int read(float* const* channels, int frames) = 0;
};

std::unique_ptr<RenderSource> fileSource(const std::string& path);
std::unique_ptr<RenderSource> memorySource(Audio audio);
std::unique_ptr<RenderSource> phraseSource(double sampleRate, double tempo);

}  // namespace hosttool
