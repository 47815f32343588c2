/*
 * Reads and writes audio through libsndfile, turning its interleaved frames into one buffer per
 * channel and back. For writing, outputFormatFor first settles container and sample format against
 * what libsndfile accepts and how long the render is; AudioWriter then opens that format on a
 * pending file. Blocks are counted as they are written, and commit closes the file, compares its
 * length with that count and only then puts it in place. Failures are thrown as HostError with the
 * path in the message. The whole-file helpers at the end are loops over the same reader and
 * writer.
 */
#include "tools/core/audio_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>

#include "tools/core/host_error.h"
#include "tools/core/pending_file.h"
#include "tools/core/text.h"

namespace hosttool {

namespace {

// Frames per step in the whole-file helpers; streaming callers choose their own block size.
constexpr int kChunkFrames = 65536;
// Audio hardware and hosts stop here; a header above it is damaged or hostile,
// and the plug-in would size its buffers for that rate.
constexpr int kHighestInputRate = 768000;
// Formats whose sizes are 32-bit fields, less room for their headers.
constexpr std::int64_t kFourGiBData = 0xFFFFFFFFll - 0x10000;

std::string extensionOf(const std::string& path) {
    const auto dot = path.rfind('.');
    const auto slash = path.rfind('/');
    // A dot before the last slash belongs to a directory: "a.b/take" has no extension, while
    // "mix.WAV" gives "wav".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return lowered(path.substr(dot + 1));
}

// A zero major means that no format goes by the name.
struct Container {
    int major = 0;
    int codec = 0;  // a lossy codec fixes the subtype
};

// The names listed first need a fixed answer: ogg and opus share one container and differ by
// codec, and wav must give the plain WAV major, which the RF64 choice depends on. Other names are
// looked up among the formats this libsndfile has, so support varies with its build.
Container containerFor(const std::string& name) {
    if (name == "ogg" || name == "oga") return {SF_FORMAT_OGG, SF_FORMAT_VORBIS};
    if (name == "opus") return {SF_FORMAT_OGG, SF_FORMAT_OPUS};
    if (name == "mp3") return {SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III};
    if (name == "wav") return {SF_FORMAT_WAV, 0};
    const std::string ext = name == "aif" ? "aiff" : name;
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        // The field works both ways: it goes in as an index into the list and comes back as the
        // major format.
        info.format = i;
        sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info);
        if (info.extension != nullptr && ext == info.extension) return {info.format, 0};
    }
    return {};
}

// Covers the uncompressed subtypes outputFormatFor can choose; float falls under the default of 4.
int bytesPerSample(int subtype) {
    switch (subtype) {
        case SF_FORMAT_PCM_16: return 2;
        case SF_FORMAT_PCM_24: return 3;
        case SF_FORMAT_DOUBLE: return 8;
        default: return 4;
    }
}

bool hasThirtyTwoBitSizes(int major) {
    return major == SF_FORMAT_WAV || major == SF_FORMAT_AIFF || major == SF_FORMAT_AU || major == SF_FORMAT_WAVEX;
}

// Decimal gigabytes: 5000000000 bytes reads "5.0 GB".
std::string gigabytes(std::int64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
    return text;
}

// Lets a unique_ptr close a libsndfile handle when an exception leaves the scope.
struct Closer {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

}  // namespace

AudioReader::AudioReader(const std::string& path) : path_(path) {
    // SF_FALSE leaves standard input's descriptor open when the handle is closed.
    file_ = path == "-" ? sf_open_fd(STDIN_FILENO, SFM_READ, &info_, SF_FALSE) : sf_open(path.c_str(), SFM_READ, &info_);
    // With no handle to ask, sf_strerror(nullptr) tells why the last open failed.
    if (file_ == nullptr) fail(ExitCode::File, "cannot read input '" + path + "': " + sf_strerror(nullptr));
    // A constructor that throws does not get its destructor run, so the guard closes the file if
    // one of the checks below fails.
    std::unique_ptr<SNDFILE, Closer> guard(file_);
    if (info_.channels < 1 || info_.channels > 2)
        fail(ExitCode::File, "input '" + path + "' has " + std::to_string(info_.channels) +
                                 " channels; mono or stereo only");
    if (info_.samplerate <= 0) fail(ExitCode::File, "input '" + path + "' has no sample rate");
    if (info_.samplerate > kHighestInputRate)
        fail(ExitCode::File, "input '" + path + "' claims a sample rate of " + std::to_string(info_.samplerate) +
                                 " Hz; the highest supported is " + std::to_string(kHighestInputRate) + " Hz");
    // All checks passed: from here on the destructor closes the file.
    guard.release();
    struct stat st{};
    // Standard input redirected from a regular file has a header that can be believed; a pipe, or
    // an input that cannot be examined, counts as a stream.
    streamed_ = path == "-" && (::fstat(STDIN_FILENO, &st) != 0 || !S_ISREG(st.st_mode));
}

AudioReader::~AudioReader() { sf_close(file_); }

std::optional<std::int64_t> AudioReader::frames() const {
    // A stream's header is written before its length is known.
    if (streamed_ || info_.frames < 0 || info_.frames == std::numeric_limits<sf_count_t>::max()) return std::nullopt;
    return info_.frames;
}

// Each channel buffer must have room for `frames` samples. Fewer may come back near the end of the
// input.
int AudioReader::read(float* const* channels, int frames) {
    const int n = info_.channels;
    interleaved_.resize(static_cast<std::size_t>(frames) * static_cast<std::size_t>(n));
    const sf_count_t got = sf_readf_float(file_, interleaved_.data(), frames);
    // Checked before the count is used, so that damage in the middle of a file is not taken for
    // its end.
    if (sf_error(file_) != SF_ERR_NO_ERROR)
        fail(ExitCode::File, "cannot read input '" + path_ + "': " + sf_strerror(file_));
    // Frame f of channel c lies at f * n + c: in stereo, frame 3 of the second channel is sample
    // 7.
    for (int c = 0; c < n; ++c)
        for (sf_count_t f = 0; f < got; ++f) channels[c][f] = interleaved_[static_cast<std::size_t>(f * n + c)];
    return static_cast<int>(std::max<sf_count_t>(got, 0));
}

OutputFormat outputFormatFor(const std::string& path, const std::string& type, double sampleRate,
                             SampleFormat sampleFormat, std::optional<std::int64_t> frames) {
    // A given type wins over the extension, whatever the path is called.
    const std::string name = type.empty() ? extensionOf(path) : lowered(type);
    if (path == "-" && type.empty())
        fail(ExitCode::Usage, "standard output has no extension to tell its format by: give --type (wav, flac, ...)");
    const Container container = containerFor(name);
    if (container.major == 0) {
        const std::string what = type.empty() ? "the audio format of '" + path + "' from its extension"
                                              : "the audio format --type " + type;
        fail(ExitCode::File, "cannot tell " + what + " (.wav, .flac, .aiff, .ogg, .opus, ...)");
    }
    SF_INFO shape{};
    shape.channels = 2;
    shape.samplerate = static_cast<int>(sampleRate);
    // The cast drops any fraction, so 44100.5 becomes 44100, differs from the rate asked for and
    // is refused.
    if (shape.samplerate != sampleRate) fail(ExitCode::File, "'" + path + "': audio files store whole sample rates only");

    std::vector<int> candidates;
    // Tried in order, the first one the container accepts being taken. Automatic prefers float, so
    // WAV gets float while FLAC, which has none, gets 24 bits. An explicit sample format is the
    // only candidate, so asking for 16-bit PCM in an .ogg fails below instead of being replaced.
    if (container.codec != 0 && sampleFormat == SampleFormat::Automatic) candidates = {container.codec};
    else if (sampleFormat == SampleFormat::Float) candidates = {SF_FORMAT_FLOAT};
    else if (sampleFormat == SampleFormat::Pcm16) candidates = {SF_FORMAT_PCM_16};
    else if (sampleFormat == SampleFormat::Pcm24) candidates = {SF_FORMAT_PCM_24};
    else candidates = {SF_FORMAT_FLOAT, SF_FORMAT_PCM_24, SF_FORMAT_PCM_16};
    OutputFormat result;
    for (int subtype : candidates) {
        SF_INFO probe = shape;
        probe.format = container.major | subtype;
        // A raw file has no header to tell its byte order, so it is fixed here.
        if (container.major == SF_FORMAT_RAW) probe.format |= SF_ENDIAN_LITTLE;
        if (sf_format_check(&probe)) {
            result.format = probe.format;
            break;
        }
    }
    if (result.format == 0)
        fail(ExitCode::File, "'" + path + "': that file format cannot hold this audio in the sample format asked for");

    if (hasThirtyTwoBitSizes(container.major) && container.codec == 0) {
        // Stereo float takes 8 bytes a frame, so at 48000 Hz the limit is reached after about 3
        // hours 6 minutes. An unknown length gives -1, which never exceeds the limit; for WAV it
        // selects the RF64 switch instead.
        const std::int64_t bytes = frames ? *frames * 2 * bytesPerSample(result.format & SF_FORMAT_SUBMASK) : -1;
        if (container.major == SF_FORMAT_WAV && (!frames || bytes > kFourGiBData)) {
            result.rf64Switch = true;
        } else if (bytes > kFourGiBData) {
            fail(ExitCode::File, "'" + path + "': the render makes " + gigabytes(bytes) +
                                     " of audio, more than this format's 4 GiB; write .wav (RF64 past 4 GiB), "
                                     ".w64, .caf or .flac");
        }
    }
    return result;
}

// Asks libsndfile for the names of the two halves of the format; a half without a name shows as
// "?".
std::string describeFormat(const OutputFormat& format) {
    SF_FORMAT_INFO major{};
    major.format = format.format & SF_FORMAT_TYPEMASK;
    sf_command(nullptr, SFC_GET_FORMAT_INFO, &major, sizeof major);
    SF_FORMAT_INFO subtype{};
    subtype.format = format.format & SF_FORMAT_SUBMASK;
    sf_command(nullptr, SFC_GET_FORMAT_INFO, &subtype, sizeof subtype);
    std::string text = std::string(major.name ? major.name : "?") + ", " + (subtype.name ? subtype.name : "?");
    if (format.rf64Switch) text += " (RF64 past 4 GiB)";
    return text;
}

AudioWriter::AudioWriter(const std::string& path, const OutputFormat& format, int channels, double sampleRate)
    : path_(path) {
    info_.channels = channels;
    info_.samplerate = static_cast<int>(sampleRate);
    info_.format = format.format;
    // Only the container changes; the sample format stays the one that was checked.
    if (format.rf64Switch) info_.format = SF_FORMAT_RF64 | (format.format & SF_FORMAT_SUBMASK);
    if (path == "-") {
        file_ = sf_open_fd(STDOUT_FILENO, SFM_WRITE, &info_, SF_FALSE);
    } else {
        pending_ = std::make_unique<PendingFile>(path);
        // SF_FALSE keeps the descriptor open past sf_close, since commit still examines the file
        // through it.
        file_ = sf_open_fd(pending_->fd(), SFM_WRITE, &info_, SF_FALSE);
    }
    if (file_ == nullptr) {
        std::string why = sf_strerror(nullptr);
        if (path == "-") why += " (a pipe takes --type au, caf or raw; a file takes any format)";
        fail(ExitCode::File, "cannot write '" + path + "': " + why);
    }
    // A file is a function of its audio: no time stamp in a PEAK chunk.
    sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    // Below 4 GiB the file stays a plain WAV.
    if (format.rf64Switch) sf_command(file_, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    const int subtype = info_.format & SF_FORMAT_SUBMASK;
    // Without clipping, a float sample beyond full scale would wrap round to the other sign when
    // stored as an integer.
    if (subtype != SF_FORMAT_FLOAT && subtype != SF_FORMAT_DOUBLE) sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

AudioWriter::~AudioWriter() {
    // Null after commit, which has closed the file already. Otherwise the handle is closed here
    // first, and the pending file, being a member, is destroyed after it.
    if (file_ != nullptr) sf_close(file_);
}

void AudioWriter::write(const float* const* channels, int frames) {
    const int n = info_.channels;
    interleaved_.resize(static_cast<std::size_t>(frames) * static_cast<std::size_t>(n));
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < n; ++c) interleaved_[static_cast<std::size_t>(f * n + c)] = channels[c][f];
    if (sf_writef_float(file_, interleaved_.data(), frames) != frames)
        fail(ExitCode::File, "cannot write '" + path_ + "': " + sf_strerror(file_));
    // Counts frames, not samples; commit holds the finished file to this number.
    written_ += frames;
}

void AudioWriter::commit() {
    // The error has to be read before closing, which frees the handle. An earlier write error is
    // reported in preference to one from the close.
    const int error = sf_error(file_);
    const int closed = sf_close(file_);
    // Cleared before anything can throw, so the destructor does not close the handle a second
    // time.
    file_ = nullptr;
    if (error != SF_ERR_NO_ERROR || closed != 0)
        fail(ExitCode::File, "cannot finish writing '" + path_ + "': " + sf_error_number(error != 0 ? error : closed));
    // Standard output and a direct target have no separate file to check, so these skip the
    // read-back.
    if (!pending_ || pending_->direct()) {
        if (pending_) pending_->commit();
        return;
    }
    // An encoder may fail only while closing, and not say so: the file must
    // read back at its full length before it takes the target's place.
    if ((info_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW) {
        struct stat st{};
        // Raw audio has no header to read a length from, so its size is compared instead: 1000
        // stereo frames of 24 bits must be 1000 * 2 * 3 = 6000 bytes.
        const std::int64_t want = written_ * info_.channels * bytesPerSample(info_.format & SF_FORMAT_SUBMASK);
        if (::fstat(pending_->fd(), &st) != 0 || st.st_size != want)
            fail(ExitCode::File, "cannot finish writing '" + path_ + "': the file came out short");
    } else {
        SF_INFO check{};
        std::unique_ptr<SNDFILE, Closer> back(sf_open(pending_->readablePath().c_str(), SFM_READ, &check));
        // Opened afresh by path, so the header is parsed as any reader would; its frame count must
        // equal what was written.
        if (!back || check.frames != written_)
            fail(ExitCode::File, "cannot finish writing '" + path_ + "': the file does not read back whole");
    }
    // Reached only when the length matched. After a throw above, the target is not replaced.
    pending_->commit();
}

Audio readAudioFile(const std::string& path) {
    AudioReader reader(path);
    Audio audio;
    audio.sampleRate = reader.sampleRate();
    audio.channels.assign(static_cast<std::size_t>(reader.channels()), {});
    std::vector<std::vector<float>> block(audio.channels.size(), std::vector<float>(kChunkFrames));
    std::vector<float*> pointers;
    for (auto& b : block) pointers.push_back(b.data());
    // A read of 0 ends the loop. Only the `got` frames just read are appended, as the rest of the
    // block may hold samples from the read before.
    while (const int got = reader.read(pointers.data(), kChunkFrames))
        for (std::size_t c = 0; c < block.size(); ++c)
            audio.channels[c].insert(audio.channels[c].end(), block[c].begin(), block[c].begin() + got);
    return audio;
}

void writeAudioFile(const std::string& path, const Audio& audio, SampleFormat format) {
    const int channels = static_cast<int>(audio.channels.size());
    // The empty type leaves the choice to the extension, so "-" is refused here.
    OutputFormat chosen = outputFormatFor(path, "", audio.sampleRate, format, audio.frames());
    AudioWriter writer(path, chosen, channels, audio.sampleRate);
    std::vector<const float*> pointers(audio.channels.size());
    // The last step takes what is left: 100000 frames go out as 65536 and 34464. Empty audio
    // writes no block, but the file is still committed.
    for (std::int64_t start = 0; start < audio.frames(); start += kChunkFrames) {
        for (std::size_t c = 0; c < pointers.size(); ++c) pointers[c] = audio.channels[c].data() + start;
        writer.write(pointers.data(), static_cast<int>(std::min<std::int64_t>(kChunkFrames, audio.frames() - start)));
    }
    writer.commit();
}

}  // namespace hosttool
