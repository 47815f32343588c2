/*
 * Puts three kinds of input behind one sequential read: a file streamed through its reader, audio
 * held in memory, and a phrase made on demand. The render loop takes a count below the one it
 * asked for as the end of the input, so a source must not return short while more is to come. The
 * functions at the end hand out the sources as owned pointers to the interface.
 */
#include "tools/core/render_source.h"

#include <algorithm>
#include <cstring>

#include "tools/core/audio_file.h"
#include "tools/core/test_phrase.h"

namespace hosttool {

namespace {

class FileSource final : public RenderSource {
public:
    explicit FileSource(const std::string& path) : reader_(path) {}
    int channels() const override { return reader_.channels(); }
    double sampleRate() const override { return reader_.sampleRate(); }
    std::optional<std::int64_t> frames() const override { return reader_.frames(); }
    int read(float* const* channels, int frames) override {
        // A pipe may deliver less than asked before its end.
        int done = 0;
        // Room for two channels, indexed by the reader's own count, which must not exceed that.
        float* at[2] = {};
        while (done < frames) {
            for (int c = 0; c < reader_.channels(); ++c) at[c] = channels[c] + done;
            const int got = reader_.read(at, frames - done);
            // Zero is the end. A short count is not: asked for 512 and given 200, the loop asks
            // for 312 more at offset 200.
            if (got == 0) break;
            done += got;
        }
        return done;
    }

private:
    AudioReader reader_;
};

class MemorySource final : public RenderSource {
public:
    explicit MemorySource(Audio audio) : audio_(std::move(audio)) {}
    int channels() const override { return static_cast<int>(audio_.channels.size()); }
    double sampleRate() const override { return audio_.sampleRate; }
    std::optional<std::int64_t> frames() const override { return audio_.frames(); }
    int read(float* const* channels, int frames) override {
        // With 900 of 1000 frames consumed, a request for 256 yields 100 and the next one 0. The
        // minimum is taken in 64 bits, so the cast never sees more than `frames`.
        const int n = static_cast<int>(std::min<std::int64_t>(frames, audio_.frames() - position_));
        for (std::size_t c = 0; c < audio_.channels.size(); ++c)
            std::memcpy(channels[c], audio_.channels[c].data() + position_, sizeof(float) * static_cast<std::size_t>(n));
        position_ += n;
        return n;
    }

private:
    Audio audio_;
    std::int64_t position_ = 0;
};

class PhraseSource final : public RenderSource {
public:
    PhraseSource(double sampleRate, double tempo) : phrase_(sampleRate, tempo) {}
    int channels() const override { return 2; }
    double sampleRate() const override { return phrase_.sampleRate(); }
    std::optional<std::int64_t> frames() const override { return phrase_.frames(); }
    int read(float* const* channels, int frames) override { return phrase_.read(channels[0], channels[1], frames); }

private:
    TestPhrase phrase_;
};

}  // namespace

std::unique_ptr<RenderSource> phraseSource(double sampleRate, double tempo) {
    return std::make_unique<PhraseSource>(sampleRate, tempo);
}
std::unique_ptr<RenderSource> fileSource(const std::string& path) { return std::make_unique<FileSource>(path); }
std::unique_ptr<RenderSource> memorySource(Audio audio) { return std::make_unique<MemorySource>(std::move(audio)); }

}  // namespace hosttool
