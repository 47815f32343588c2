// Reading and writing audio files with libsndfile: every format it reads, and
// for writing the format its extension names.
#pragma once

#include <string>

#include "tools/audio.h"
#include "tools/options.h"

namespace hosttool {

// Mono or stereo only; throws HostError(File) otherwise or when unreadable.
Audio readAudioFile(const std::string& path);

// Throws HostError(File) when `path` names no format that can hold stereo
// audio at `sampleRate` in `format`; checked before a render starts.
void checkAudioFormat(const std::string& path, double sampleRate, SampleFormat format);

// Throws HostError(File) for an unknown extension, a sample format the file
// format cannot hold, or a failed write.
void writeAudioFile(const std::string& path, const Audio& audio, SampleFormat format);

}  // namespace hosttool
