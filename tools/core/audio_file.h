// Audio files through libsndfile, streamed block by block: every format it
// reads, and for writing the format an extension or --type names. "-" is
// standard input or output.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/core/audio.h"

namespace hosttool {

// --sample-format: what an output holds; Automatic lets its format choose.
enum class SampleFormat { Automatic, Float, Pcm16, Pcm24 };

class PendingFile;

class AudioReader {
public:
    // Mono or stereo only; throws HostError(File) otherwise or when unreadable.
    explicit AudioReader(const std::string& path);
    ~AudioReader();
    int channels() const { return info_.channels; }
    double sampleRate() const { return info_.samplerate; }
    // Unknown for some streams on standard input.
    std::optional<std::int64_t> frames() const;
    // Up to `frames` frames into one buffer per channel; 0 at the end.
    int read(float* const* channels, int frames);

private:
    std::string path_;
    SF_INFO info_{};
    SNDFILE* file_ = nullptr;
    bool streamed_ = false;
    std::vector<float> interleaved_;
};

struct OutputFormat {
    int format = 0;           // libsndfile major | subtype
    bool rf64Switch = false;  // WAV asked for, RF64 written as it passes 4 GiB
};

// The format `path` (or `type`, when given) names for stereo audio at
// `sampleRate` in `sampleFormat`, lasting `frames` when known. Throws
// HostError(File) when no such format exists or it cannot hold that much.
OutputFormat outputFormatFor(const std::string& path, const std::string& type, double sampleRate,
                             SampleFormat sampleFormat, std::optional<std::int64_t> frames);

// "WAV float (RF64 past 4 GiB)", for -v.
std::string describeFormat(const OutputFormat& format);

class AudioWriter {
public:
    // Opens the output before any rendering, so that a format's own limits
    // (Opus's sample rates, say) fail early.
    AudioWriter(const std::string& path, const OutputFormat& format, int channels, double sampleRate);
    ~AudioWriter();  // without commit(): nothing is left at the path
    void write(const float* const* channels, int frames);
    // Closes the file, checks that it reads back at its full length and puts
    // it in place.
    void commit();
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::unique_ptr<PendingFile> pending_;
    SF_INFO info_{};
    SNDFILE* file_ = nullptr;
    std::int64_t written_ = 0;
    std::vector<float> interleaved_;
};

// The whole file in memory, for tests and small inputs.
Audio readAudioFile(const std::string& path);
void writeAudioFile(const std::string& path, const Audio& audio, SampleFormat format);

}  // namespace hosttool
