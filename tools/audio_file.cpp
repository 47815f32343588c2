/*
 * Loads a mono or stereo file into one float vector per channel, and writes such audio back
 * through libsndfile in the format the path's extension picks. Reading and writing both go in
 * chunks through an interleaved buffer. checkAudioFormat and writeAudioFile share shapeFor, which
 * joins the container from majorFormatFor with the first subtype that libsndfile accepts. Failures
 * leave through fail, and the File handle then closes by itself.
 */
#include "tools/audio_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "tools/host_error.h"

namespace hosttool {

namespace {

constexpr sf_count_t kChunkFrames = 65536;
// Audio hardware and hosts stop here; a header above it is damaged or hostile,
// and the plug-in would size its buffers for that rate.
constexpr int kHighestInputRate = 768000;

// Drops the result of sf_close, so writeAudioFile closes its handle by hand to see a late error.
struct Closer {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using File = std::unique_ptr<SNDFILE, Closer>;

// Lower case, without the dot: "Take.WAV" gives "wav". A dot before the last slash belongs to a
// folder, so "mix.v2/take" has no extension.
std::string extensionOf(const std::string& path) {
    const auto dot = path.rfind('.');
    const auto slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

int majorFormatFor(const std::string& path) {
    std::string ext = extensionOf(path);
    if (ext == "aif") ext = "aiff";
    if (ext == "oga" || ext == "opus") ext = "ogg";
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        // The format field carries the list index in and the major format out.
        info.format = i;
        sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info);
        if (info.extension != nullptr && ext == info.extension) return info.format;
    }
    if (ext == "mp3") return SF_FORMAT_MPEG;
    fail(ExitCode::File, "cannot tell the audio format of '" + path + "' from its extension (.wav, .flac, .aiff, .ogg, ...)");
}

// The first candidate that sf_format_check accepts wins, so the order is the preference: under
// Automatic a WAV gets float, while FLAC, which has no float, falls to 24-bit PCM. An explicit
// request has one candidate and fails rather than fall back.
int subtypeFor(const std::string& path, int major, SampleFormat requested, const SF_INFO& shape) {
    std::vector<int> candidates;
    switch (requested) {
        case SampleFormat::Float: candidates = {SF_FORMAT_FLOAT}; break;
        case SampleFormat::Pcm16: candidates = {SF_FORMAT_PCM_16}; break;
        case SampleFormat::Pcm24: candidates = {SF_FORMAT_PCM_24}; break;
        case SampleFormat::Automatic:
            candidates = {SF_FORMAT_FLOAT, SF_FORMAT_PCM_24, SF_FORMAT_PCM_16, SF_FORMAT_VORBIS, SF_FORMAT_MPEG_LAYER_III};
            break;
    }
    for (int subtype : candidates) {
        SF_INFO probe = shape;
        probe.format = major | subtype;
        // Raw files have no header to tell the byte order, so it is fixed here.
        if (major == SF_FORMAT_RAW) probe.format |= SF_ENDIAN_LITTLE;
        if (sf_format_check(&probe)) return probe.format;
    }
    fail(ExitCode::File, "'" + path + "': that file format cannot hold this audio in the sample format asked for");
}

SF_INFO shapeFor(const std::string& path, int channels, double sampleRate, SampleFormat format) {
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = static_cast<int>(sampleRate);
    // The cast drops a fraction, so 44100.5 becomes 44100, no longer matches and is refused.
    if (info.samplerate != sampleRate) fail(ExitCode::File, "'" + path + "': audio files store whole sample rates only");
    info.format = subtypeFor(path, majorFormatFor(path), format, info);
    return info;
}

}  // namespace

Audio readAudioFile(const std::string& path) {
    SF_INFO info{};
    File file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file) fail(ExitCode::File, "cannot read input '" + path + "': " + sf_strerror(nullptr));
    if (info.channels < 1 || info.channels > 2)
        fail(ExitCode::File, "input '" + path + "' has " + std::to_string(info.channels) +
                                 " channels; mono or stereo only");
    if (info.samplerate <= 0) fail(ExitCode::File, "input '" + path + "' has no sample rate");
    if (info.samplerate > kHighestInputRate)
        fail(ExitCode::File, "input '" + path + "' claims a sample rate of " + std::to_string(info.samplerate) +
                                 " Hz; the highest supported is " + std::to_string(kHighestInputRate) + " Hz");
    Audio audio;
    audio.sampleRate = info.samplerate;
    const int channels = info.channels;
    audio.channels.assign(static_cast<std::size_t>(channels), {});
    // The header's count only sizes the reservation; the frames really read set the length.
    if (info.frames > 0)
        for (auto& channel : audio.channels) channel.reserve(static_cast<std::size_t>(info.frames));
    std::vector<float> interleaved(static_cast<std::size_t>(kChunkFrames * channels));
    for (;;) {
        const sf_count_t got = sf_readf_float(file.get(), interleaved.data(), kChunkFrames);
        if (got <= 0) break;
        // Frame f of channel c sits at f * channels + c: in stereo, frame 3 of the second channel
        // is sample 7.
        for (int c = 0; c < channels; ++c)
            for (sf_count_t f = 0; f < got; ++f)
                audio.channels[static_cast<std::size_t>(c)].push_back(interleaved[static_cast<std::size_t>(f * channels + c)]);
    }
    // The loop stops alike at the end and on a read error; only this tells a damaged file from a
    // finished one.
    if (sf_error(file.get()) != SF_ERR_NO_ERROR)
        fail(ExitCode::File, "cannot read input '" + path + "': " + sf_strerror(file.get()));
    return audio;
}

void checkAudioFormat(const std::string& path, double sampleRate, SampleFormat format) {
    // Only the throw matters here; the shape is dropped and no file is touched.
    shapeFor(path, 2, sampleRate, format);
}

// Each channel must hold at least audio.frames() samples, as the copy below does not check its
// indices.
void writeAudioFile(const std::string& path, const Audio& audio, SampleFormat format) {
    SF_INFO info = shapeFor(path, static_cast<int>(audio.channels.size()), audio.sampleRate, format);
    File file(sf_open(path.c_str(), SFM_WRITE, &info));
    if (!file) fail(ExitCode::File, "cannot write '" + path + "': " + sf_strerror(nullptr));
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    // Integer samples would wrap round on peaks beyond full scale, so they are clipped; float
    // files keep such peaks.
    if (subtype != SF_FORMAT_FLOAT && subtype != SF_FORMAT_DOUBLE) sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const int channels = info.channels;
    const sf_count_t frames = audio.frames();
    std::vector<float> interleaved(static_cast<std::size_t>(kChunkFrames * channels));
    for (sf_count_t start = 0; start < frames; start += kChunkFrames) {
        const sf_count_t n = std::min(kChunkFrames, frames - start);
        for (sf_count_t f = 0; f < n; ++f)
            for (int c = 0; c < channels; ++c)
                interleaved[static_cast<std::size_t>(f * channels + c)] =
                    audio.channels[static_cast<std::size_t>(c)][static_cast<std::size_t>(start + f)];
        if (sf_writef_float(file.get(), interleaved.data(), n) != n)
            fail(ExitCode::File, "cannot write '" + path + "': " + sf_strerror(file.get()));
    }
    sf_write_sync(file.get());
    // Released first, so that Closer does not close it again. Closing can still write, hence the
    // check.
    if (sf_close(file.release()) != 0) fail(ExitCode::File, "cannot finish writing '" + path + "'");
}

}  // namespace hosttool
