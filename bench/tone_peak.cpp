// Test tones and their strongest spectral lines, for the pitch and stretch
// figures in the README (bench/tone_figures.sh).
//   tone_peak gen sine|saw HZ SECONDS RATE OUT.wav    stereo, 0.4 peak
//   tone_peak peak IN.wav FROM_S TO_S                  up to three lines within
//                                                      6 dB of the strongest
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Returns 0 on success: a failed open gives 1, otherwise sf_close's result is passed on, and main
// makes it the exit status.
int generate(bool saw, double hz, double seconds, int rate, const char* path) {
    SF_INFO info{};
    info.channels = 2;
    info.samplerate = rate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path, SFM_WRITE, &info);
    if (file == nullptr) return 1;
    const long frames = std::lround(seconds * rate);
    std::vector<float> samples(2 * static_cast<std::size_t>(frames));
    for (long i = 0; i < frames; ++i) {
        // Taken from the frame number rather than summed step by step, so rounding errors do not
        // build up over a long tone. At 440 Hz and 44100 frames a second, frame 100 has phase
        // 0.998, which the saw maps to about 0.398.
        const double phase = std::fmod(hz * static_cast<double>(i) / rate, 1.0);
        const double v = saw ? 0.4 * (2.0 * phase - 1.0) : 0.4 * std::sin(2.0 * M_PI * phase);
        samples[2 * i] = samples[2 * i + 1] = static_cast<float>(v);
    }
    sf_writef_float(file, samples.data(), frames);
    return sf_close(file);
}

// A Hann-windowed Goertzel scan of the left channel, 50..2000 Hz in 0.5 Hz steps.
int peaks(const char* path, double from, double to) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (file == nullptr) return 1;
    std::vector<float> all(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, all.data(), info.frames);
    sf_close(file);
    const long start = std::lround(from * info.samplerate);
    // A range reaching past the end of the file is cut to what the file holds. Fewer than two
    // frames are refused below, as the window divides by n - 1.
    const long end = std::min<long>(std::lround(to * info.samplerate), static_cast<long>(info.frames));
    const long n = end - start;
    if (n < 2) return 1;
    std::vector<double> x(static_cast<std::size_t>(n));
    for (long i = 0; i < n; ++i)
        x[i] = all[static_cast<std::size_t>((start + i) * info.channels)] * (0.5 - 0.5 * std::cos(2 * M_PI * i / (n - 1)));
    std::vector<std::pair<double, double>> spectrum;
    for (double hz = 50.0; hz <= 2000.0; hz += 0.5) {
        // The recurrence and the power formula after it hold for any frequency, so the 0.5 Hz grid
        // need not match the window's length.
        const double c = 2.0 * std::cos(2.0 * M_PI * hz / info.samplerate);
        double s1 = 0.0, s2 = 0.0;
        for (double v : x) {
            const double s0 = v + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        spectrum.emplace_back(hz, s1 * s1 + s2 * s2 - c * s1 * s2);
    }
    std::vector<std::pair<double, double>> lines;
    // Strict on the left only, so two equal neighbours at a top give one line, not two. The first
    // and last frequencies scanned can never be lines.
    for (std::size_t i = 1; i + 1 < spectrum.size(); ++i)
        if (spectrum[i].second > spectrum[i - 1].second && spectrum[i].second >= spectrum[i + 1].second)
            lines.push_back(spectrum[i]);
    std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    for (std::size_t i = 0; i < lines.size() && i < 3; ++i) {
        // The values are squared magnitudes, hence 10 and not 20. Half the amplitude is a quarter
        // of the power, -6.02 dB, and just misses the cut. The descending order lets the first
        // miss end the loop.
        const double db = 10.0 * std::log10(lines[i].second / lines[0].second);
        if (db < -6.0) break;
        std::printf("%s%.1f Hz (%.1f dB)", i ? ", " : "", lines[i].first, db);
    }
    // Silence has no strict maximum, so it prints an empty line and still returns 0.
    std::printf("\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 7 && std::strcmp(argv[1], "gen") == 0)
        return generate(std::strcmp(argv[2], "saw") == 0, std::atof(argv[3]), std::atof(argv[4]), std::atoi(argv[5]),
                        argv[6]);
    if (argc == 5 && std::strcmp(argv[1], "peak") == 0) return peaks(argv[2], std::atof(argv[3]), std::atof(argv[4]));
    std::fprintf(stderr, "usage: tone_peak gen sine|saw HZ SECONDS RATE OUT.wav | tone_peak peak IN.wav FROM_S TO_S\n");
    return 2;
}
