/*
 * Runs Rubber Band and SoundTouch as block-based jobs, so that their cost per callback can be set
 * beside Morrowvane's. Each constructor configures its library for one task and then plays blocks
 * until the pipeline has filled. In processBlock, input is pulled from the signal only while the
 * library holds less than a callback of output, and any surplus waits inside the library for the
 * next call. The work per callback is therefore uneven: a 2x stretch needs new input for only
 * about half of its callbacks.
 */
#include "bench/peer_jobs.h"

#include <rubberband/RubberBandStretcher.h>
#include <soundtouch/SoundTouch.h>

#include <cmath>
#include <vector>

#include "bench/bench_signal.h"

namespace bench {

namespace {

// Time to let a peer fill its pipeline before anything is measured.
constexpr double kWarmUpSeconds = 1.5;

// Fixed-size callbacks in front of a stretcher that wants input at its own
// pace: input is fed a callback's worth at a time until a callback's worth of
// output is ready, which is how a plug-in hosts such a library.
class RubberBandJob final : public Job {
public:
    // The last two arguments are the time ratio and the pitch scale: 2.0 and 1.0 double the
    // length, 1.0 and 2.0 raise the pitch an octave. OptionThreadingNever keeps the work on the
    // calling thread, where the callback's cost is measured.
    RubberBandJob(bool finer, PeerJob job, double sampleRate, std::int32_t blockFrames)
        : blockFrames(blockFrames),
          signal(sampleRate, 16.0),
          left(static_cast<std::size_t>(blockFrames)),
          right(static_cast<std::size_t>(blockFrames)),
          stretcher(static_cast<std::size_t>(sampleRate), 2,
                    RubberBand::RubberBandStretcher::OptionProcessRealTime |
                        RubberBand::RubberBandStretcher::OptionThreadingNever |
                        (finer ? RubberBand::RubberBandStretcher::OptionEngineFiner
                               : RubberBand::RubberBandStretcher::OptionEngineFaster),
                    job == PeerJob::Stretch ? 2.0 : 1.0, job == PeerJob::Octave ? 2.0 : 1.0) {
        outputs[0] = left.data();
        outputs[1] = right.data();
        // Announced before the first process call, so the library can size its buffers;
        // processBlock never feeds more than this at once.
        stretcher.setMaxProcessSize(static_cast<std::size_t>(blockFrames));
        // Rounded up to whole blocks: at 44100 Hz and 256 frames, 66150 / 256 gives 259.
        const auto blocks = static_cast<std::int64_t>(std::ceil(kWarmUpSeconds * sampleRate / blockFrames));
        for (std::int64_t b = 0; b < blocks; ++b) processBlock();
    }

    void processBlock() override {
        // The first callback may go round several times while the library's latency fills. Passing
        // false says more input will follow, so the stream is never ended.
        while (stretcher.available() < blockFrames)
            stretcher.process(signal.next(blockFrames), static_cast<std::size_t>(blockFrames), false);
        stretcher.retrieve(outputs, static_cast<std::size_t>(blockFrames));
    }
    const float* outputLeft() const override { return left.data(); }
    const float* outputRight() const override { return right.data(); }

private:
    std::int32_t blockFrames;
    BenchSignal signal;
    std::vector<float> left, right;
    float* outputs[2] = {};
    RubberBand::RubberBandStretcher stretcher;
};

// SoundTouch takes and gives interleaved frames; the interleaving is part of
// what hosting it costs.
class SoundTouchJob final : public Job {
public:
    SoundTouchJob(PeerJob job, double sampleRate, std::int32_t blockFrames)
        : blockFrames(blockFrames),
          signal(sampleRate, 16.0),
          left(static_cast<std::size_t>(blockFrames)),
          right(static_cast<std::size_t>(blockFrames)),
          interleavedIn(static_cast<std::size_t>(2 * blockFrames)),
          interleavedOut(static_cast<std::size_t>(2 * blockFrames)) {
        // Rate and channel count come first, as SoundTouch needs them before it is given samples.
        touch.setSampleRate(static_cast<unsigned>(sampleRate));
        touch.setChannels(2);
        // Tempo is a speed, the inverse of Rubber Band's time ratio: 0.5 gives output twice as
        // long. Twelve semitones are one octave, a pitch scale of 2.0.
        if (job == PeerJob::Stretch)
            touch.setTempo(0.5);
        else
            touch.setPitchSemiTones(12);
        const auto blocks = static_cast<std::int64_t>(std::ceil(kWarmUpSeconds * sampleRate / blockFrames));
        for (std::int64_t b = 0; b < blocks; ++b) processBlock();
    }

    void processBlock() override {
        const auto n = static_cast<unsigned>(blockFrames);
        // SoundTouch counts a stereo pair as one sample, so n here and in the calls below means
        // frames, not floats.
        while (touch.numSamples() < n) {
            const float* const* in = signal.next(blockFrames);
            for (std::int32_t i = 0; i < blockFrames; ++i) {
                // Frame 3 goes to slots 6 and 7, left then right, which is why the buffers hold 2
                // * blockFrames floats.
                interleavedIn[static_cast<std::size_t>(2 * i)] = in[0][i];
                interleavedIn[static_cast<std::size_t>(2 * i + 1)] = in[1][i];
            }
            touch.putSamples(interleavedIn.data(), n);
        }
        // The loop above made sure n frames are ready, so the buffer is filled completely and no
        // old samples reach the outputs.
        touch.receiveSamples(interleavedOut.data(), n);
        for (std::int32_t i = 0; i < blockFrames; ++i) {
            left[static_cast<std::size_t>(i)] = interleavedOut[static_cast<std::size_t>(2 * i)];
            right[static_cast<std::size_t>(i)] = interleavedOut[static_cast<std::size_t>(2 * i + 1)];
        }
    }
    const float* outputLeft() const override { return left.data(); }
    const float* outputRight() const override { return right.data(); }

private:
    std::int32_t blockFrames;
    BenchSignal signal;
    std::vector<float> left, right, interleavedIn, interleavedOut;
    soundtouch::SoundTouch touch;
};

}  // namespace

// The warm-up runs in the constructor, so the job returned is ready to be measured.
std::unique_ptr<Job> makeRubberBandJob(bool finer, PeerJob job, double sampleRate, std::int32_t blockFrames) {
    return std::make_unique<RubberBandJob>(finer, job, sampleRate, blockFrames);
}

std::unique_ptr<Job> makeSoundTouchJob(PeerJob job, double sampleRate, std::int32_t blockFrames) {
    return std::make_unique<SoundTouchJob>(job, sampleRate, blockFrames);
}

}  // namespace bench
