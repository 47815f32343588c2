// The mappings between normalised and plain values, display texts and parsing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "framework/parameter.h"
#include "support/fnv1a.h"

using zrn::Parameter;
using zrn::ParameterKind;

namespace {

// Leaves kind at the struct's default, which the DefaultDescriptor test pins as Continuous. The
// ends are stored as given, with no ordering or check, so cases can ask for reversed ranges (10,
// 0) and for equal ends (5, 5).
Parameter continuous(float minValue, float maxValue, int precision = 2, float skew = 1.0f,
                     bool logarithmic = false) {
    Parameter p;
    p.minValue = minValue;
    p.maxValue = maxValue;
    p.precision = precision;
    p.skew = skew;
    p.logarithmic = logarithmic;
    return p;
}

// Starts from a linear descriptor with skew 1 and changes only the kind, so any rounding seen in
// the stepped cases comes from the kind alone.
Parameter stepped(float minValue, float maxValue) {
    Parameter p = continuous(minValue, maxValue);
    p.kind = ParameterKind::Stepped;
    return p;
}

// Sets no range: the toggle cases rely on the default ends of 0 and 1.
Parameter toggle() {
    Parameter p;
    p.kind = ParameterKind::Toggle;
    return p;
}

// Labels are "L0", "L1" and so on, and the highest plain value is the last index: choice(13) runs
// from 0 to 12. A count of 0 gives an empty label list, whose range collapses to 0.
Parameter choice(int count) {
    std::vector<std::string> labels;
    for (int i = 0; i < count; ++i) labels.push_back("L" + std::to_string(i));
    return zrn::makeChoiceParameter("c", "C", labels, 0);
}

// The plain value is the index into this list, so the order matters to the cases below: "1/16" is
// 1, "1 bar" is 5 and "128 bars" is 12.
Parameter timeLabels() {
    return zrn::makeChoiceParameter("time", "Time",
                                    {"Release", "1/16", "1/8", "1/4", "1/2", "1 bar", "2 bars",
                                     "4 bars", "8 bars", "16 bars", "32 bars", "64 bars", "128 bars"},
                                    0);
}

// Serves both directions: for ToPlain the input is normalised and the expected value plain, for
// ToNormalised it is the other way round.
struct MappingCase {
    const char* what;
    // A plain function pointer, so the lambdas in the tables must not capture anything. The
    // descriptor is built anew inside the test body.
    Parameter (*descriptor)();
    float input;
    float expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's description instead of
// the raw bytes of the struct.
void PrintTo(const MappingCase& c, std::ostream* os) { *os << c.what; }

class ToPlain : public ::testing::TestWithParam<MappingCase> {};
class ToNormalised : public ::testing::TestWithParam<MappingCase> {};

// EXPECT_FLOAT_EQ allows four units in the last place, which results such as 632.455532 need
// because they have no exact float value.
TEST_P(ToPlain, GivesThePlainValue) {
    const MappingCase& c = GetParam();
    EXPECT_FLOAT_EQ(c.descriptor().toPlain(c.input), c.expected) << c.what;
}

TEST_P(ToNormalised, GivesTheNormalisedValue) {
    const MappingCase& c = GetParam();
    EXPECT_FLOAT_EQ(c.descriptor().toNormalised(c.input), c.expected) << c.what;
}

// Skew 2 takes the square root: 0.0625 gives 0.25. The exponential curve gives 20 * 1000^0.5 =
// 632.46, but with an end at 0 it falls back to the linear 10000. Choices and steps round after
// scaling: 0.54 * 12 = 6.48 gives 6, 0.55 * 12 = 6.6 gives 7. Halves go away from zero on both
// sides, so 1.5 gives 2 and -1.5 gives -2. A reversed range needs no special result: 10 + 0.25 *
// (0 - 10) = 7.5.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToPlain,
    ::testing::Values(
        MappingCase{"linear centre", [] { return continuous(-12, 12, 0); }, 0.5f, 0.0f},
        MappingCase{"linear clamps above", [] { return continuous(-12, 12); }, 1.7f, 12.0f},
        MappingCase{"linear clamps below", [] { return continuous(-12, 12); }, -0.2f, -12.0f},
        MappingCase{"skew 2", [] { return continuous(0, 1, 2, 2.0f); }, 0.0625f, 0.25f},
        MappingCase{"exponential", [] { return continuous(20, 20000, 2, 1.0f, true); }, 0.5f, 632.455532f},
        MappingCase{"exponential needs positive ends", [] { return continuous(0, 20000, 2, 1.0f, true); },
                    0.5f, 10000.0f},
        MappingCase{"choice 13 at 0.5", [] { return choice(13); }, 0.5f, 6.0f},
        MappingCase{"choice 13 rounds 6.48 down", [] { return choice(13); }, 0.54f, 6.0f},
        MappingCase{"choice 13 rounds 6.6 up", [] { return choice(13); }, 0.55f, 7.0f},
        MappingCase{"choice 12 halves away from zero", [] { return choice(12); }, 0.5f, 6.0f},
        MappingCase{"choice of one label", [] { return choice(1); }, 0.9f, 0.0f},
        MappingCase{"choice without labels", [] { return choice(0); }, 0.9f, 0.0f},
        MappingCase{"stepped halves away from zero", [] { return stepped(0, 3); }, 0.5f, 2.0f},
        MappingCase{"stepped negative range", [] { return stepped(-3, 0); }, 0.5f, -2.0f},
        MappingCase{"toggle at 0.5", [] { return toggle(); }, 0.5f, 1.0f},
        MappingCase{"toggle below 0.5", [] { return toggle(); }, 0.49f, 0.0f},
        MappingCase{"equal ends give the minimum", [] { return continuous(5, 5); }, 0.7f, 5.0f},
        MappingCase{"reversed range", [] { return continuous(10, 0); }, 0.25f, 7.5f}));

// This direction does not snap to steps: 6.6 of 12 stays 0.55 and 1.5 of 3 stays 0.5. Only a
// toggle decides, at 0.5. Equal ends must give 0 instead of a division by zero. Clamping follows
// the ends and not their numeric order: in the range 10 to 0, the input 20 lies beyond the minimum
// and gives 0, while -5 lies beyond the maximum and gives 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToNormalised,
    ::testing::Values(
        MappingCase{"linear", [] { return continuous(10, 180); }, 45.0f, 35.0f / 170.0f},
        MappingCase{"linear clamps", [] { return continuous(10, 180); }, 200.0f, 1.0f},
        MappingCase{"skew 2", [] { return continuous(0, 1, 2, 2.0f); }, 0.25f, 0.0625f},
        MappingCase{"exponential", [] { return continuous(20, 20000, 2, 1.0f, true); }, 632.455532f, 0.5f},
        MappingCase{"choice top label", [] { return choice(13); }, 12.0f, 1.0f},
        MappingCase{"choice keeps fractions", [] { return choice(13); }, 6.6f, 0.55f},
        MappingCase{"choice clamps", [] { return choice(13); }, 40.0f, 1.0f},
        MappingCase{"choice of one label", [] { return choice(1); }, 0.0f, 0.0f},
        MappingCase{"stepped does not round", [] { return stepped(0, 3); }, 1.5f, 0.5f},
        MappingCase{"toggle", [] { return toggle(); }, 0.49f, 0.0f},
        MappingCase{"toggle on", [] { return toggle(); }, 0.5f, 1.0f},
        MappingCase{"equal ends", [] { return continuous(5, 5); }, 9.0f, 0.0f},
        MappingCase{"reversed range: minimum is 0", [] { return continuous(10, 0); }, 10.0f, 0.0f},
        MappingCase{"reversed range: maximum is 1", [] { return continuous(10, 0); }, 0.0f, 1.0f},
        MappingCase{"reversed range clamps above", [] { return continuous(10, 0); }, 20.0f, 0.0f},
        MappingCase{"reversed range clamps below", [] { return continuous(10, 0); }, -5.0f, 1.0f}));

// Only continuous kinds can round trip, since stepped kinds lose the fraction in toPlain. The
// tolerance is absolute and covers the rounding of both conversions.
TEST(ParameterMapping, ContinuousCurvesRoundTrip) {
    // One curve of each shape: linear, skew above 1, skew below 1 and exponential.
    const Parameter curves[] = {continuous(-12, 12), continuous(0, 1, 2, 2.0f), continuous(0, 1, 2, 0.3f),
                                continuous(20, 20000, 2, 1.0f, true)};
    for (const Parameter& p : curves) {
        for (int i = 0; i <= 100; ++i) {
            const float n = static_cast<float>(i) / 100.0f;
            EXPECT_NEAR(p.toNormalised(p.toPlain(n)), n, 2e-6f) << "skew " << p.skew << " n " << n;
        }
    }
}

// The comparison is exact on purpose. A fused operation rounds once, while a separate multiply and
// add rounds twice and can differ in the last bit, which would also change the digest in
// SameBitsOnEveryBuild.
TEST(ParameterMapping, LinearMappingIsOneFusedMultiplyAdd) {
    const Parameter p = continuous(-12, 12);
    for (float n : {0.1f, 0.3f, 0.7f, 0.123456f}) {
        // 24 is the width of the range, 12 - (-12), and -12 is its minimum.
        EXPECT_EQ(p.toPlain(n), std::fma(n, 24.0f, -12.0f)) << n;
    }
}

struct FormatCase {
    const char* what;
    Parameter (*descriptor)();
    // Handed to formatValue as it is, so it may lie outside the range: -3 and 40 are used to reach
    // the first and the last label.
    float plain;
    const char* text;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.what; }

class FormatValue : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatValue, ShowsTheText) {
    const FormatCase& c = GetParam();
    EXPECT_EQ(c.descriptor().formatValue(c.plain), c.text) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatValue,
    ::testing::Values(
        FormatCase{"precision 0", [] { return continuous(-12, 12, 0); }, 0.0f, "0"},
        FormatCase{"no minus sign on rounded zero", [] { return continuous(-12, 12, 0); }, -0.3f, "0"},
        FormatCase{"no minus sign on -0.00", [] { return continuous(-1, 1, 2); }, -0.001f, "0.00"},
        FormatCase{"negative values keep the sign", [] { return continuous(-12, 12, 0); }, -7.0f, "-7"},
        FormatCase{"precision 2", [] { return continuous(0, 1, 2); }, 0.125f, "0.12"},
        FormatCase{"precision 3", [] { return continuous(0, 1, 3); }, 0.5f, "0.500"},
        FormatCase{"unit is not appended", [] { Parameter p = continuous(0, 100, 0); p.unit = "%"; return p; },
                   100.0f, "100"},
        FormatCase{"stepped rounds", [] { return stepped(0, 3); }, 2.5f, "3"},
        FormatCase{"stepped negative", [] { return stepped(-3, 3); }, -2.5f, "-3"},
        FormatCase{"toggle on", [] { return toggle(); }, 1.0f, "On"},
        FormatCase{"toggle off", [] { return toggle(); }, 0.49f, "Off"},
        FormatCase{"choice label", [] { return timeLabels(); }, 5.0f, "1 bar"},
        FormatCase{"choice below range", [] { return timeLabels(); }, -3.0f, "Release"},
        FormatCase{"choice above range", [] { return timeLabels(); }, 40.0f, "128 bars"},
        FormatCase{"choice rounds", [] { return timeLabels(); }, 1.5f, "1/8"},
        FormatCase{"choice without labels", [] { return choice(0); }, 0.0f, ""},
        FormatCase{"choice with one label", [] { return choice(1); }, 3.0f, "L0"}));

struct ParseCase {
    const char* what;
    Parameter (*descriptor)();
    const char* text;
    bool ok;
    // Compared only when ok is true; refused cases just fill it with 0.
    float plain;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.what; }

class ParseText : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseText, ParsesOrRefuses) {
    const ParseCase& c = GetParam();
    // A marker value that no case expects, so a write to the output during a refused parse shows
    // up.
    float plain = -1234.0f;
    EXPECT_EQ(c.descriptor().parseText(c.text, plain), c.ok) << c.what;
    if (c.ok) EXPECT_FLOAT_EQ(plain, c.plain) << c.what;
    else EXPECT_EQ(plain, -1234.0f) << "a refused text leaves the output alone";
}

// Numbers are read from the front of the text and the rest is ignored, so "50 %" gives 50. They
// are not clamped: "200" stays 200 in a range ending at 180. Labels must match whole and in the
// same case, and a choice does not accept an index such as "3". The NaN spellings are ones that
// strtof accepts as numbers, so they need a refusal of their own.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseText,
    ::testing::Values(
        ParseCase{"label", [] { return timeLabels(); }, "1/16", true, 1.0f},
        ParseCase{"third label", [] { return timeLabels(); }, "1/8", true, 2.0f},
        ParseCase{"label with trailing blank", [] { return timeLabels(); }, "1/16 ", false, 0},
        ParseCase{"label in other case", [] { return timeLabels(); }, "release", false, 0},
        ParseCase{"number for a choice", [] { return timeLabels(); }, "3", false, 0},
        ParseCase{"choice without labels", [] { return choice(0); }, "", false, 0},
        ParseCase{"leading blanks and trailing letters", [] { return continuous(0, 100); }, "  42.5abc", true, 42.5f},
        ParseCase{"percent sign ignored", [] { return continuous(0, 100); }, "50 %", true, 50.0f},
        ParseCase{"negative with letters", [] { return continuous(-12, 12); }, "-7.5 semitones", true, -7.5f},
        ParseCase{"letters only", [] { return continuous(-12, 12); }, "abc", false, 0},
        ParseCase{"empty text", [] { return continuous(-12, 12); }, "", false, 0},
        ParseCase{"out of range still parses", [] { return continuous(10, 180); }, "200", true, 200.0f},
        ParseCase{"toggle words do not parse", [] { return toggle(); }, "On", false, 0},
        ParseCase{"toggle number", [] { return toggle(); }, "1", true, 1.0f},
        ParseCase{"NaN is refused", [] { return continuous(0, 1); }, "nan", false, 0},
        ParseCase{"signed NaN is refused", [] { return continuous(0, 1); }, "-NAN(123)", false, 0}));

// Checked for a continuous parameter and for a choice, because one reads a number and the other
// compares labels.
TEST(ParameterParse, NullTextFails) {
    float plain = 0.0f;
    EXPECT_FALSE(continuous(0, 1).parseText(nullptr, plain));
    EXPECT_FALSE(timeLabels().parseText(nullptr, plain));
}

TEST(ParameterFactory, ChoiceDescriptorFromLabels) {
    const Parameter p = zrn::makeChoiceParameter("grab", "Grab Division", {"a", "b", "c"}, 2);
    EXPECT_EQ(p.kind, ParameterKind::Choice);
    EXPECT_EQ(p.id, "grab");
    EXPECT_EQ(p.name, "Grab Division");
    EXPECT_EQ(p.unit, "");
    EXPECT_EQ(p.minValue, 0.0f);
    EXPECT_EQ(p.maxValue, 2.0f);
    // The default is the label's index as a plain value, not a normalised one: index 2 of three
    // labels equals the maximum.
    EXPECT_EQ(p.defaultValue, 2.0f);
    EXPECT_EQ(p.skew, 1.0f);
    EXPECT_FALSE(p.logarithmic);
    EXPECT_EQ(p.precision, 2);
    EXPECT_TRUE(p.automatable);
    // With no labels the maximum stays 0; a bare count minus one would give -1 and a reversed
    // range.
    EXPECT_EQ(zrn::makeChoiceParameter("x", "X", {}, 0).maxValue, 0.0f);
}

// The helpers at the top depend on these defaults: continuous() never sets the kind and toggle()
// never sets the range.
TEST(ParameterFactory, DefaultDescriptor) {
    const Parameter p;
    EXPECT_EQ(p.kind, ParameterKind::Continuous);
    EXPECT_EQ(p.minValue, 0.0f);
    EXPECT_EQ(p.maxValue, 1.0f);
    EXPECT_EQ(p.defaultValue, 0.0f);
    EXPECT_EQ(p.skew, 1.0f);
    EXPECT_EQ(p.precision, 2);
    EXPECT_TRUE(p.automatable);
    EXPECT_TRUE(p.choices.empty());
}

// Every build must map and display values to the same bits. The digest is
// the same constant on x86_64, arm64 and armhf.
TEST(ParameterMapping, SameBitsOnEveryBuild) {
    // The order is part of the digest, since each descriptor continues the hash left by the one
    // before. Adding, removing or moving an entry changes the constant below.
    const Parameter descriptors[] = {continuous(-12, 12, 0),  continuous(10, 180, 0),
                                     continuous(0, 1, 2, 2.0f), continuous(0, 1, 3, 0.37f),
                                     continuous(20, 20000, 2, 1.0f, true), continuous(10, 0, 1),
                                     stepped(0, 3),          stepped(-7, 9),
                                     toggle(),               choice(13),
                                     choice(12),             choice(5)};
    std::uint64_t hash = testing_host::kFnv1aStart;
    auto mix = [&](const void* data, std::size_t size) { testing_host::fnv1aBytes(hash, data, size); };
    for (const Parameter& p : descriptors) {
        // Runs n from -0.02 to 1.02, so clamping at both ends enters the digest too.
        for (int i = -20; i <= 1020; ++i) {
            const float n = static_cast<float>(i) * 0.001f;
            const float plain = p.toPlain(n);
            // The small factor moves a snapped value off its step: 2 becomes 2.0002, so the way
            // back is hashed with a fraction and not just at whole steps. At the top of a range it
            // goes past the end and is clamped.
            const float back = p.toNormalised(plain * 1.0001f);
            const std::string text = p.formatValue(plain);
            // Hashes the bytes of the float, which tells -0.0 from 0.0 where a comparison with ==
            // would not.
            mix(&plain, sizeof plain);
            mix(&back, sizeof back);
            mix(text.data(), text.size());
        }
    }
    // A mismatch prints the digest found, in hexadecimal. One changed bit in any value or text is
    // enough to cause it, and the digest alone does not say which.
    EXPECT_EQ(hash, 0xcb75678782bed74full) << std::hex << "digest 0x" << hash;
}

}  // namespace
