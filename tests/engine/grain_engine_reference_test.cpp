// The grain engine against a plain reference on random signals and controls,
// bit for bit, and a digest of a long run that every build must reproduce.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/grain_render.h"

using namespace morrowvane;

namespace {

// Integer-only generator, so every build draws the same numbers.
struct Random {
    std::uint64_t state;

    // The state moves on by a fixed odd step and wraps modulo 2^64, so a seed fixes the whole
    // sequence. Scenes and controls share one stream: adding, dropping or reordering a draw shifts
    // every later value and with it the digest.
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // n must be positive: zero would divide by zero, and a negative n would convert to a huge
    // divisor.
    std::int32_t below(std::int32_t n) { return static_cast<std::int32_t>(next() % static_cast<std::uint64_t>(n)); }
    // The top 53 bits fill a double's significand exactly, so the result lies in [0, 1) and never
    // rounds up to 1.
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    // In [-1, 1), exactly representable.
    float sample() { return static_cast<float>(static_cast<std::int32_t>(next() >> 40) - (1 << 23)) * 0x1.0p-23f; }
};

// Comparing patterns tells 0.0 from -0.0 and lets identical NaNs match, neither of which == on
// floats does.
std::uint32_t bits(float value) {
    std::uint32_t b;
    std::memcpy(&b, &value, sizeof b);
    return b;
}

// The controls of one call. Grain length and speed hold for a while and then
// jump, so running grains of other lengths and speeds overlap.
struct Controls {
    std::int32_t grainLength = 2;
    double increment = 1.0;
    double start = 0.0;
    float fallbackLeft = 0.0f;
    float fallbackRight = 0.0f;

    void next(Random& random, std::int32_t wrap) {
        if (random.below(300) == 0) {
            switch (random.below(4)) {
                // Lengths 1 to 8, odd ones included. Length 1 sets the countdown to 1 / 2 - 1 =
                // -1, which still counts as due.
                case 0: grainLength = 1 + random.below(8); break;
                case 1: grainLength = 2 + 2 * random.below(6000); break;
                default: grainLength = 2 + 2 * random.below(200); break;
            }
        }
        if (random.below(200) == 0) increment = 0.5 + 1.5 * random.unit();
        switch (random.below(40)) {
            // Exact multiples from -2 to 2 wraps, each of which must land on position 0.
            case 0: start = static_cast<double>(wrap) * (random.below(5) - 2); break;
            // Just below zero: with a wrap of 1000, adding the wrap rounds to 1000 itself, one
            // past the last valid position.
            case 1: start = -1e-14; break;
            default: start = (random.unit() * 5.0 - 2.0) * wrap; break;
        }
        fallbackLeft = random.sample();
        fallbackRight = random.sample();
    }
};

// Rings and counters of one random situation, including a retained take whose
// frames leave the history while the run goes on.
struct Scene {
    std::int32_t ringFrames;
    std::int32_t loopFrames;
    std::int64_t retainedStart;
    std::int64_t frame;
    std::vector<StereoFrame> history;
    std::vector<StereoFrame> preserve;
    float window[kGrainWindowSize];

    explicit Scene(Random& random) {
        ringFrames = 64 + random.below(4033);
        loopFrames = 2 + random.below(ringFrames - 3);
        retainedStart = random.below(3 * ringFrames);
        // The whole take is written by now, but up to ringFrames - 1 further frames may follow it,
        // so its oldest frames may already be gone from the history.
        frame = retainedStart + loopFrames + random.below(ringFrames);
        for (std::int32_t i = 0; i < ringFrames; ++i) {
            // Braced initialisers are evaluated left to right, so left is drawn before right with
            // every compiler; plain function arguments would not promise that.
            history.push_back({random.sample(), random.sample()});
            // Unrelated to the history's values, so a read from the wrong ring changes the output.
            preserve.push_back({random.sample(), random.sample()});
        }
        fillGrainWindow(window);
        // Comes after the rings are filled, because push_back can move a vector's storage and
        // leave earlier data() pointers dangling.
        take = grains::TakeFrames(history.data(), preserve.data(), ringFrames, retainedStart);
    }

    // One output frame, chained as the engine chains them: the take reader is
    // made once and follows every frame written, so that its frames move from
    // the history to the preserve ring during the run.
    StereoFrame render(GrainVoiceTable& table, bool fromTake, const Controls& c) {
        const auto start = [&c] { return c.start; };
        if (fromTake) {
            take.follow(frame);
            return grains::render(table, take, loopFrames, window, c.grainLength, c.increment, start, c.fallbackLeft,
                                  c.fallbackRight);
        }
        return grains::render(table, grains::LiveFrames{history.data()}, ringFrames, window, c.grainLength,
                              c.increment, start, c.fallbackLeft, c.fallbackRight);
    }

    grains::TakeFrames take;
};

// A table already crowded with long grains, so that due grains find it full.
GrainVoiceTable crowdedTable(Random& random, std::int32_t wrap) {
    GrainVoiceTable table;
    table.activeCount = 29 + random.below(4);
    table.spawnCountdown = 0;
    for (std::int32_t i = 0; i < table.activeCount; ++i) {
        GrainVoice& v = table.voices[i];
        v.length = 1 + random.below(4000);
        // Age stays below length, so each voice has at least one frame left to render.
        v.age = random.below(v.length);
        v.position = random.unit() * wrap;
        v.increment = 0.5 + 1.5 * random.unit();
        v.windowStep = 512.0f / static_cast<float>(v.length);
    }
    return table;
}

// The grain engine written plainly: a growable list of voices, checked reads,
// every frame number reduced on its own.
class ReferenceGrains {
public:
    // Starts from the same voices, in the same order, and the same countdown as the engine's
    // table; entries past activeCount are not running.
    explicit ReferenceGrains(const GrainVoiceTable& table) : countdown(table.spawnCountdown) {
        voices.assign(table.voices, table.voices + table.activeCount);
    }

    std::size_t size() const { return voices.size(); }

    StereoFrame render(const Scene& scene, bool fromTake, const Controls& c) {
        const std::int32_t wrap = fromTake ? scene.loopFrames : scene.ringFrames;
        if (countdown <= 0) {
            if (voices.size() < 32) {
                // Floored modulo, so negative starts wrap upwards: -1.5 with wrap 1000 gives -1.5
                // + 1000 = 998.5. An infinite start turns into NaN here and becomes 0 below.
                double position = c.start - std::floor(c.start / wrap) * wrap;
                if (std::isnan(position) || position < 0.0 || position >= wrap) position = 0.0;
                voices.push_back({position, c.increment, 0, c.grainLength,
                                  512.0f / static_cast<float>(c.grainLength)});
            }
            // Restarts even when the full table dropped the grain. This call counts as the first
            // of the interval: length 400 sets 199, and the next grain is due 200 calls later.
            countdown = c.grainLength / 2 - 1;
        } else {
            countdown -= 1;
        }

        float sumLeft = 0.0f;
        float sumRight = 0.0f;
        float weight = 0.0f;
        std::size_t i = 0;
        while (i < voices.size()) {
            GrainVoice& v = voices[i];
            const float p = v.windowStep * static_cast<float>(v.age);
            std::int32_t k = static_cast<std::int32_t>(p);
            // Keeps k + 1 within the table, whose last entry read is 512.
            if (k > 511) k = 511;
            const float w = scene.window[k] + (scene.window[k + 1] - scene.window[k]) * (p - static_cast<float>(k));

            const std::int32_t j = static_cast<std::int32_t>(v.position);
            // The last frame blends into frame 0 of the same loop or ring.
            const std::int32_t n = (j + 1 == wrap) ? 0 : j + 1;
            const StereoFrame a = read(scene, fromTake, j);
            const StereoFrame b = read(scene, fromTake, n);
            const float f = static_cast<float>(v.position - j);
            const float left = a.left + (b.left - a.left) * f;
            const float right = a.right + (b.right - a.right) * f;

            v.age += 1;
            v.position += v.increment;
            // One subtraction is enough: the position was below wrap, increments stay below 2 and
            // wrap is at least 2.
            if (v.position >= wrap) v.position -= wrap;
            if (v.age == v.length) {
                // The last voice fills the gap and i stays put, so the moved voice is still
                // rendered in this call. The resulting order matters, since float sums depend on
                // the order of addition.
                voices[i] = voices.back();
                voices.pop_back();
            } else {
                ++i;
            }

            // Uses only locals, because v may now name another voice or a removed one. A finishing
            // voice thus still sounds its last frame.
            weight += w;
            sumLeft += left * w;
            sumRight += right * w;
        }

        // Weight 0.1 gives scale 4 and fill 0.6; from 0.25 up the grains are divided by their
        // weight and fill is 0. NaN is tested apart because std::max would return it here.
        const float scale = 1.0f / (std::isnan(weight) ? 0.25f : std::max(weight, 0.25f));
        const float fill = 4.0f * weight < 0.0f ? 1.0f : 1.0f - std::min(1.0f, 4.0f * weight);
        return {sumLeft * scale + fill * c.fallbackLeft, sumRight * scale + fill * c.fallbackRight};
    }

private:
    static StereoFrame read(const Scene& scene, bool fromTake, std::int32_t offset) {
        if (!fromTake) return scene.history.at(static_cast<std::size_t>(offset));
        const std::int64_t number = scene.retainedStart + offset;
        const auto slot = static_cast<std::size_t>(number % scene.ringFrames);
        // A frame exactly ringFrames old is still in the history. With 16 slots, frame number 20
        // is read there at 36 frames written and from the preserve ring at 37.
        return scene.frame - number > scene.ringFrames ? scene.preserve.at(slot) : scene.history.at(slot);
    }

    std::vector<GrainVoice> voices;
    std::int32_t countdown;
};

class GrainReference : public ::testing::TestWithParam<bool> {};

TEST_P(GrainReference, MatchesBitForBit) {
    const bool fromTake = GetParam();
    Random random{fromTake ? 0x7a6bULL : 0x11feULL};
    std::int32_t fullTableCalls = 0;
    for (int round = 0; round < 16; ++round) {
        Scene scene(random);
        const std::int32_t wrap = fromTake ? scene.loopFrames : scene.ringFrames;
        GrainVoiceTable table = round % 3 == 0 ? crowdedTable(random, wrap) : GrainVoiceTable{};
        ReferenceGrains reference(table);
        Controls controls;
        for (int call = 0; call < 4000; ++call) {
            controls.next(random, wrap);
            // Counted before rendering, which restarts the countdown.
            if (table.activeCount == 32 && table.spawnCountdown <= 0) ++fullTableCalls;
            const StereoFrame expected = reference.render(scene, fromTake, controls);
            const StereoFrame out = scene.render(table, fromTake, controls);
            ASSERT_EQ(bits(out.left), bits(expected.left)) << "round " << round << " call " << call;
            ASSERT_EQ(bits(out.right), bits(expected.right)) << "round " << round << " call " << call;
            // Catches a voice wrongly kept or dropped while its window weight is zero, which the
            // output would not show.
            ASSERT_EQ(static_cast<std::size_t>(table.activeCount), reference.size())
                << "round " << round << " call " << call;
            // Moves only after both renderers have read the scene at the same frame count.
            scene.frame += 1;
        }
    }
    // Without this, the comparison could pass without ever reaching the voice limit.
    EXPECT_GT(fullTableCalls, 0) << "no grain was ever due at a full table";
}

INSTANTIATE_TEST_SUITE_P(Modes, GrainReference, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Take" : "Live"; });

// The live and the loop grains as the effect chains them, the loop falling back
// to the live result. The expected digest is the same on every build.
TEST(GrainDigest, LongRunIsTheSameOnEveryBuild) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    const auto mix = [&hash](float value) {
        std::uint32_t b = bits(value);
        for (int i = 0; i < 4; ++i) {
            // Takes the low byte first by shifting, so the machine's byte order does not affect
            // the digest.
            hash = (hash ^ (b & 0xffu)) * 0x100000001b3ULL;
            b >>= 8;
        }
    };
    Random random{0x5eedULL};
    for (int round = 0; round < 4; ++round) {
        Scene scene(random);
        if (round == 0)
            for (float w : scene.window) mix(w);
        GrainVoiceTable live = round == 3 ? crowdedTable(random, scene.ringFrames) : GrainVoiceTable{};
        GrainVoiceTable take;
        Controls liveControls;
        Controls takeControls;
        // Rings hold at most 4096 frames, so each round runs well past the point where the whole
        // take comes from the preserve ring.
        for (int call = 0; call < 40000; ++call) {
            liveControls.next(random, scene.ringFrames);
            takeControls.next(random, scene.loopFrames);
            const StereoFrame wet = scene.render(live, false, liveControls);
            // The loop falls back to the live result.
            takeControls.fallbackLeft = wet.left;
            takeControls.fallbackRight = wet.right;
            const StereoFrame loop = scene.render(take, true, takeControls);
            mix(wet.left);
            mix(wet.right);
            mix(loop.left);
            mix(loop.right);
            scene.frame += 1;
        }
    }
    // A mismatch says only that some bit changed, in the window, the draws or the rendering; the
    // comparison with the reference helps to locate it.
    EXPECT_EQ(hash, 0xc4702c7a57a27325ULL) << std::hex << hash;
}

}  // namespace
