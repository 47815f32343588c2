// Numbers on the command line, option by option: what each takes, to the
// bit, and what each refuses, word for word. Expected values are written
// out; the halfway cases are decimals a hair above the midpoint between two
// doubles, which a conversion through long double rounds down on x86 and
// arm64 but strtod rounds up.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/cli/options.h"
#include "tools/core/host_error.h"
#include "tools/host_run.h"
#include "tools/validate/soak.h"
#include "tools/validate/validate_command.h"

using hosttool::ExitCode;
using hosttool::HostError;
using hosttool::Options;
using hosttool::parseOptions;
using hosttool::parseSoakOptions;
using hosttool::parseValidateOptions;

namespace {

// A plug-in and an output come first, so the line is complete and only the extra arguments can
// make parseOptions() throw.
Options render(std::vector<std::string> extra) {
    std::vector<std::string> args = {"p.so", "-o", "x.wav"};
    args.insert(args.end(), extra.begin(), extra.end());
    return parseOptions(args);
}

// This and the readers below share two signatures, text to double and text to std::uint64_t, so
// that the tables can hold them as plain function pointers. Each one goes through its command's
// full option parser, not a number routine alone.
double rate(const std::string& t) { return render({"--rate", t}).sampleRate.value(); }
double tempo(const std::string& t) { return render({"--tempo", t}).tempo; }
// The 8 is a valid musical position, which leaves the tempo as the only thing under test. at(0)
// throws if no change was recorded.
double tempoAt(const std::string& t) { return render({"--tempo-at", "8", t}).tempoChanges.at(0).bpm; }
double watchdog(const std::string& t) { return render({"--watchdog", t}).watchdogSeconds; }
double timeout(const std::string& t) { return parseValidateOptions({"a.so", "--timeout", t}).timeoutSeconds; }
double soakMinutes(const std::string& t) { return parseSoakOptions({"a.so", "--minutes", t}).minutes; }
// The soak command has its own --rate: it runs from 8000 to 192000 and takes hexadecimal, while
// the render's --rate refuses 0x10.
double soakRate(const std::string& t) { return parseSoakOptions({"a.so", "--rate", t}).sampleRate; }

// Widening lets int options share a table with the 64-bit seeds. A negative value would wrap to a
// huge number and so fail its comparison.
std::uint64_t asWhole(int value) { return static_cast<std::uint64_t>(value); }
std::uint64_t block(const std::string& t) { return asWhole(render({"--block", t}).blockSize); }
std::uint64_t program(const std::string& t) { return asWhole(render({"--program", t}).setup.at(0).program); }
// numerator() and denominator() both parse the whole signature and return one half of it, so a
// fault in either half makes both throw.
std::uint64_t numerator(const std::string& t) { return asWhole(render({"--time-signature", t}).timeSigNumerator); }
std::uint64_t denominator(const std::string& t) { return asWhole(render({"--time-signature", t}).timeSigDenominator); }
std::uint64_t seed(const std::string& t) { return parseValidateOptions({"a.so", "--seed", t}).seed; }
std::uint64_t level(const std::string& t) { return asWhole(parseValidateOptions({"a.so", "--level", t}).level); }
// Unlike the validate command's --seed, this one is read as a general number: 12.9 gives 12, and
// 1e15 and 0x10 are taken.
std::uint64_t soakSeed(const std::string& t) { return parseSoakOptions({"a.so", "--seed", t}).seed; }

struct NumberCase {
    double (*read)(const std::string&);
    const char* text;
    double value;
};

TEST(NumberOptions, EachTakesItsNumbersToTheBit) {
    // The long decimals sit at a rounding edge. Doubles near 48000 are 2^-37 apart, so half a step
    // is about 3.638e-12; the text lies just above that and must give the next double, whose last
    // hex digit is 1. Near 120 the half step is about 7.105e-15: the row ending in 0001 goes up,
    // and the one ending in 49999 falls back to 120.
    const NumberCase cases[] = {
        {rate, "48000", 48000.0},
        {rate, "44100.5", 44100.5},
        {rate, "1", 1.0},
        {rate, "10000000", 10000000.0},
        {rate, "4.41e4", 44100.0},
        {rate, "0048000", 48000.0},
        {rate, "+48000", 48000.0},
        {rate, " 48000", 48000.0},
        {rate, "48000.", 48000.0},
        {rate, "0.1e1", 1.0},
        {rate, "48000.000000000003637978807091712951660156250000000001", 0x1.7700000000001p+15},
        {rate, "1.000000000000000111022302462515654042363166809082031250000000001", 0x1.0000000000001p+0},
        {tempo, "133.5", 133.5},
        {tempo, "999", 999.0},
        {tempo, "0.1", 0x1.999999999999ap-4},
        {tempo, "1e-300", 1e-300},
        {tempo, "120.00000000000000710542735760100185871124267578125000000001", 0x1.e000000000001p+6},
        {tempo, "120.000000000000007105427357601001858711242675781249999", 120.0},
        {tempoAt, "90.25", 90.25},
        {tempoAt, "090", 90.0},
        {tempoAt, "120.00000000000000710542735760100185871124267578125000000001", 0x1.e000000000001p+6},
        {watchdog, "0", 0.0},
        {watchdog, "-0", -0.0},
        {watchdog, "0.25", 0.25},
        {watchdog, "1e10", 1e10},
        {watchdog, "1e300", 1e300},
        {timeout, "1", 1.0},
        {timeout, "86400", 86400.0},
        {timeout, "2.5", 2.5},
        {timeout, "0x10", 16.0},
        {timeout, "1.000000000000000111022302462515654042363166809082031250000000001", 0x1.0000000000001p+0},
        {soakMinutes, "0.01", 0x1.47ae147ae147bp-7},
        {soakMinutes, "100000", 100000.0},
        {soakMinutes, "1.5", 1.5},
        {soakRate, "8000", 8000.0},
        {soakRate, "192000", 192000.0},
        {soakRate, "44100", 44100.0},
        {soakRate, "0x1.5888p+15", 44100.0},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        double got = 0.0;
        // Catching inside the loop turns a refusal into a failure of that one row, and the
        // remaining rows still run.
        try {
            got = c.read(c.text);
        } catch (const HostError& e) {
            ADD_FAILURE() << "refused: " << e.what();
            // Nothing was read, so comparing the initial 0.0 would only add a second, misleading
            // failure.
            continue;
        }
        // The bits are compared because == holds between -0.0 and 0.0 and would miss a lost sign
        // in the "-0" row. It also leaves no tolerance, so a result one step off fails.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(c.value))
            << std::hexfloat << got << ", want " << c.value;
    }
}

struct WholeCase {
    std::uint64_t (*read)(const std::string&);
    const char* text;
    // Unsigned 64-bit because the largest seed, 18446744073709551615, fits neither a signed type
    // nor a double exactly.
    std::uint64_t value;
};

// Whole numbers are decimal, a leading zero included: 010 is ten.
TEST(NumberOptions, EachTakesItsWholeNumbersInDecimal) {
    // A parse that guessed the base would read 010 as eight and stop at the 8 of 07/08, which is
    // no octal digit. The soakSeed rows are the exception to plain decimal, since that option goes
    // through a floating-point number.
    const WholeCase cases[] = {
        {block, "512", 512},
        {block, "1", 1},
        {block, "1048576", 1048576},
        {block, "010", 10},
        {block, "+5", 5},
        {block, " 7", 7},
        {program, "0", 0},
        {program, "007", 7},
        {program, "1048576", 1048576},
        {numerator, "07/08", 7},
        {denominator, "07/08", 8},
        {numerator, "64/1", 64},
        {seed, "0", 0},
        {seed, "010", 10},
        {seed, "+5", 5},
        {seed, "18446744073709551615", 18446744073709551615u},
        {level, "1", 1},
        {level, "3", 3},
        {soakSeed, "12", 12},
        {soakSeed, "12.9", 12},
        {soakSeed, "1e15", 1000000000000000u},
        {soakSeed, "0x10", 16},
    };
    for (const WholeCase& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        try {
            EXPECT_EQ(c.read(c.text), c.value);
        } catch (const HostError& e) {
            ADD_FAILURE() << "refused: " << e.what();
        }
    }
}

// Exactly one of the two readers is set and the other is null; the loop calls the one that is
// there. whole() and number() below keep to this, so build rows through them.
struct RefusedCase {
    std::uint64_t (*readWhole)(const std::string&);
    double (*readNumber)(const std::string&);
    const char* text;
    const char* message;  // all of it
};

RefusedCase whole(std::uint64_t (*read)(const std::string&), const char* text, const char* message) {
    return {read, nullptr, text, message};
}
RefusedCase number(double (*read)(const std::string&), const char* text, const char* message) {
    return {nullptr, read, text, message};
}

TEST(NumberOptions, EachRefusesInItsOwnWords) {
    // Two kinds of refusal are told apart for most render options: text that is no number
    // ("wants") and a number out of range. The text is quoted as typed, so -0 stays -0. A value
    // too large for the type counts as no number, and so does 1e-400, which is too small for a
    // double, although 1e-300 is accepted. The " -5" row matters because strtoull skips the space,
    // accepts the minus and wraps to a huge seed.
    const RefusedCase cases[] = {
        whole(block, "0", "--block 0 is outside 1..1048576"),
        whole(block, "-0", "--block -0 is outside 1..1048576"),
        whole(block, "1048577", "--block 1048577 is outside 1..1048576"),
        whole(block, "0x10", "--block wants a whole number, not '0x10'"),
        whole(block, "1e3", "--block wants a whole number, not '1e3'"),
        whole(block, "", "--block wants a whole number, not ''"),
        whole(block, "12 ", "--block wants a whole number, not '12 '"),
        whole(block, "99999999999999999999", "--block wants a whole number, not '99999999999999999999'"),
        whole(program, "-1", "--program -1 is outside 0..1048576"),
        whole(program, "1048577", "--program 1048577 is outside 0..1048576"),
        whole(program, "0b1", "--program wants a whole number, not '0b1'"),
        whole(numerator, "4/0x4", "--time-signature wants a whole number, not '0x4'"),
        whole(numerator, "0/4", "--time-signature 0 is outside 1..64"),
        whole(numerator, "4/6", "--time-signature 4/6: the denominator is a power of two"),
        whole(seed, "-3", "--seed wants a whole number from 0 up, not '-3'"),
        whole(seed, "18446744073709551616", "--seed wants a whole number from 0 up, not '18446744073709551616'"),
        whole(seed, "0x10", "--seed wants a whole number from 0 up, not '0x10'"),
        whole(seed, " -5", "--seed wants a whole number from 0 up, not ' -5'"),
        whole(seed, "", "--seed wants a whole number from 0 up, not ''"),
        whole(level, "01", "--level is 1 (quick), 2 or 3 (long), not '01'"),
        whole(level, "2.0", "--level is 1 (quick), 2 or 3 (long), not '2.0'"),
        whole(level, "0x1", "--level is 1 (quick), 2 or 3 (long), not '0x1'"),
        whole(soakSeed, "-1", "--seed wants a number from 0 to 1e+15, not '-1'"),
        whole(soakSeed, "1e16", "--seed wants a number from 0 to 1e+15, not '1e16'"),
        number(rate, "0x10", "--rate wants a number, not '0x10'"),
        number(rate, "nan", "--rate wants a number, not 'nan'"),
        number(rate, "inf", "--rate wants a number, not 'inf'"),
        number(rate, "1e400", "--rate wants a number, not '1e400'"),
        number(rate, "48k", "--rate wants a number, not '48k'"),
        number(rate, "", "--rate wants a number, not ''"),
        number(rate, "0.5", "--rate 0.5 is not a sample rate between 1 and 10000000 Hz"),
        number(rate, "-44100", "--rate -44100 is not a sample rate between 1 and 10000000 Hz"),
        number(rate, "10000000.000001", "--rate 10000000.000001 is not a sample rate between 1 and 10000000 Hz"),
        number(tempo, "0", "--tempo 0 is not a tempo between 0 and 999 beats per minute"),
        number(tempo, "-0", "--tempo -0 is not a tempo between 0 and 999 beats per minute"),
        number(tempo, "999.0000001", "--tempo 999.0000001 is not a tempo between 0 and 999 beats per minute"),
        number(tempo, "Infinity", "--tempo wants a number, not 'Infinity'"),
        number(tempo, "NaN(1)", "--tempo wants a number, not 'NaN(1)'"),
        number(tempo, "1e-400", "--tempo wants a number, not '1e-400'"),
        number(tempoAt, "0", "--tempo-at 0 is not a tempo between 0 and 999 beats per minute"),
        number(tempoAt, "fast", "--tempo-at wants a number, not 'fast'"),
        number(watchdog, "-1", "--watchdog -1 is not a number of seconds"),
        number(watchdog, "inf", "--watchdog wants a number, not 'inf'"),
        number(watchdog, "1e999", "--watchdog wants a number, not '1e999'"),
        number(timeout, "0", "--timeout wants seconds from 1 to 86400, not '0'"),
        number(timeout, "86400.5", "--timeout wants seconds from 1 to 86400, not '86400.5'"),
        number(timeout, "nan", "--timeout wants seconds from 1 to 86400, not 'nan'"),
        number(timeout, "", "--timeout wants seconds from 1 to 86400, not ''"),
        number(soakMinutes, "0", "--minutes wants a number from 0.01 to 100000, not '0'"),
        number(soakMinutes, "1e999", "--minutes wants a number from 0.01 to 100000, not '1e999'"),
        number(soakRate, "44.1k", "--rate wants a number from 8000 to 192000, not '44.1k'"),
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        try {
            // The result is dropped, as only the exception counts; getting past these two calls
            // means the text was accepted.
            if (c.readWhole != nullptr) c.readWhole(c.text);
            else c.readNumber(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const HostError& e) {
            // The kind of error is checked as well as its words, because it decides the exit
            // status that the last test sees as 2.
            EXPECT_EQ(e.code(), ExitCode::Usage);
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// A refused number is the first fault of the line, in the order given.
TEST(NumberOptions, TheFirstBadOptionIsTheOneReported) {
    // Returns the refusal's text, or "accepted" when nothing is thrown, so a line that wrongly
    // passes shows up as an ordinary mismatch.
    const auto message = [](std::vector<std::string> extra) {
        try {
            render(std::move(extra));
        } catch (const HostError& e) {
            return std::string(e.what());
        }
        return std::string("accepted");
    };
    // Both options are bad here and in the next check, where they are swapped. The message must
    // follow the order on the line, not an order fixed in the parser.
    EXPECT_EQ(message({"--block", "0", "--rate", "nan"}), "--block 0 is outside 1..1048576");
    EXPECT_EQ(message({"--rate", "nan", "--block", "0"}), "--rate wants a number, not 'nan'");
    // Both arguments of this one option are bad, and the position, which comes first, is the one
    // reported.
    EXPECT_EQ(message({"--tempo-at", "2s", "nan"}),
              "--tempo-at takes a musical position (beats or bars), not '2s'");
    // A later use overrides an earlier one.
    EXPECT_EQ(render({"--block", "64", "--block", "128"}).blockSize, 128);
    // This also covers the spelling with an equals sign, which must override the spaced form just
    // as another spaced one would.
    EXPECT_EQ(render({"--tempo", "90", "--tempo=100"}).tempo, 100.0);
}

// Through the whole tool, each command's refusal is its message on standard
// error and the usage status, never an exception let loose.
TEST(NumberOptions, ARefusalEndsTheRunWithTheUsageStatus) {
    struct Case {
        std::vector<std::string> args;
        const char* err;
    };
    // The first word picks the command, and without one the line is a render, so the rows cover
    // all three parsers used above.
    const Case cases[] = {
        {{"p.so", "-o", "x.wav", "--rate", "nan"}, "morrowvane-host: --rate wants a number, not 'nan'\n"},
        {{"p.so", "-o", "x.wav", "--tempo-at", "8", "0x20"}, "morrowvane-host: --tempo-at wants a number, not '0x20'\n"},
        {{"validate", "a.so", "--seed", "1e3"}, "morrowvane-host: --seed wants a whole number from 0 up, not '1e3'\n"},
        {{"soak", "a.so", "--minutes", "0"}, "morrowvane-host: --minutes wants a number from 0.01 to 100000, not '0'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        const hosttest::HostRun run = hosttest::runHost(c.args);
        EXPECT_EQ(run.code, 2);
        // An exact match means that nothing else may reach standard error, such as a complaint
        // about opening a.so: the refusal has to come first and stand alone.
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
