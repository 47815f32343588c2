// The dispatcher as a host sees it: every opcode through the loaded library.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "support/event_list.h"
#include "support/loaded_plugin.h"
#include "support/recording_host.h"

using namespace testing_host;

namespace {

// Sends opcodes to the effect of the built library through its C interface and compares the
// answers with literal tables of names, numbers and records. The fixture makes a new effect for
// each test and closes it afterwards, so no test inherits another's program or values. Output
// memory is filled with this sentinel byte before a call, which shows both what an answer wrote
// and where it stopped. Refusals are checked by comparing the saved chunk or the parameter cells
// before and after. Parameter indices 0 to 7 have one meaning in all the tables, so a new or moved
// parameter touches each of them.
constexpr unsigned char kSentinel = 0xA5;
// Must stay larger than the longest expected text plus its zero, so that sentinel bytes remain
// behind the text to reveal an answer that writes too far.
constexpr std::size_t kBufferSize = 256;

// A host buffer full of sentinel bytes, to see exactly what an answer wrote.
struct HostBuffer {
    // Filling happens at construction, so a buffer serves one call; a second call into it would
    // find the first answer's bytes.
    HostBuffer() { std::memset(bytes, kSentinel, sizeof bytes); }
    bool untouched() const {
        for (unsigned char b : bytes)
            if (b != kSentinel) return false;
        return true;
    }
    // The text up to the first zero; empty when nothing was terminated.
    std::string text() const {
        // The zero is searched for inside the array first, because building a string from
        // unterminated bytes would read past the end.
        const void* zero = std::memchr(bytes, 0, sizeof bytes);
        return zero != nullptr ? std::string(reinterpret_cast<const char*>(bytes)) : std::string();
    }
    // True when the answer wrote the text and its zero and nothing after them.
    bool holdsExactly(const std::string& expected) const {
        // Expected text must be shorter than the buffer, since the byte at its length is read as
        // the terminator. For "Off", bytes 0 to 2 are compared, byte 3 must be zero and bytes 4 to
        // 255 must still be sentinels.
        if (std::memcmp(bytes, expected.data(), expected.size()) != 0 || bytes[expected.size()] != 0) return false;
        for (std::size_t i = expected.size() + 1; i < sizeof bytes; ++i)
            if (bytes[i] != kSentinel) return false;
        return true;
    }
    // Public and raw, because the tests pass the array itself as the dispatcher's pointer
    // argument.
    alignas(16) unsigned char bytes[kBufferSize];
};

// Owns one library handle, one recording host and one effect per test. The parameterized fixtures
// below inherit it, so each table row also runs on an effect of its own.
class DispatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here skips the test body but not TearDown, so the effect pointer may
        // still be null there.
        ASSERT_TRUE(plugin.loaded()) << plugin.error();
        e = plugin.create(RecordingHost::callback());
        ASSERT_NE(e, nullptr);
    }
    void TearDown() override {
        // Closing comes before the count, so that a call to the host made while the effect shuts
        // down is counted too. It also has to happen while the library member is still alive.
        if (e != nullptr) closeEffect(e);
        EXPECT_EQ(host.calls.size(), 1u) << "only the version request reaches the host";
    }
    // The serialized state in one value; comparing it before and after a group of calls shows
    // whether a refused request changed anything that is saved.
    std::vector<std::uint8_t> chunk() { return chunkOf(e); }
    // Reads the raw normalized values through getParameter, in index order, for comparisons that
    // should not depend on the chunk format.
    std::vector<float> cells() {
        std::vector<float> values;
        for (int i = 0; i < e->numParams; ++i) values.push_back(e->getParameter(e, i));
        return values;
    }
    LoadedPlugin plugin;
    RecordingHost host;
    AEffect* e = nullptr;
};

// Indexed by parameter number, like the two arrays after it; the position is the index a host
// sends. The same strings serve as expected answers, as the source of the expected property labels
// and in failure messages.
const char* const kNames[] = {"Host Slot", "Time", "Gate", "Dry/Wet", "Pitch", "Grain", "LFO", "Grab Division"};
const char* const kUnits[] = {"%", "", "", "%", "st", "ms", "%", ""};
// What a new effect shows before any change, equal to the displays of program 0 further down.
// "Grain" shows 10 at cell 0 because its scale starts at 10, and "Pitch" shows 0 at cell 0.5, the
// middle of -12 to 12.
const char* const kFreshDisplay[] = {"100", "Release", "Off", "0", "0", "10", "0", "Full"};

// --- text answers -----------------------------------------------------------

struct TextCase {
    const char* what;
    VstInt32 opcode;
    VstInt32 index;
    // Kept apart from the text because the two are independent: the parameter text opcodes answer
    // 0 even when they write, while the effect name answers 1.
    VstIntPtr answer;
    const char* text;  // null: the buffer must stay untouched
};

// GoogleTest finds this overload by the argument's type and prints it for a failing row; without
// it the row would appear as raw bytes.
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.what << ", opcode " << c.opcode << " index " << c.index;
}

// The fixture comes from DispatcherTest and only the parameter interface is added, because
// TestWithParam would bring in a second ::testing::Test base.
class TextAnswers : public DispatcherTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TextAnswers, WriteTheTextAndOneZeroByteOrNothing) {
    const TextCase& c = GetParam();
    HostBuffer buffer;
    EXPECT_EQ(dispatch(e, c.opcode, c.index, 0, buffer.bytes), c.answer);
    if (c.text == nullptr)
        EXPECT_TRUE(buffer.untouched());
    else
        EXPECT_TRUE(buffer.holdsExactly(c.text)) << "got \"" << buffer.text() << "\"";
}

// Builds 46 rows: 10 written out, 12 refusals and 24 for the valid parameters. The rows keep plain
// pointers, so their texts must be literals or entries of the static arrays.
std::vector<TextCase> textCases() {
    std::vector<TextCase> cases = {
        {"current program name", effGetProgramName, 0, 0, "Live Ready"},
        {"program 0 by index", effGetProgramNameIndexed, 0, 1, "Live Ready"},
        {"program 1 by index", effGetProgramNameIndexed, 1, 1, "Slow Break"},
        {"program 2 by index", effGetProgramNameIndexed, 2, 1, "Chopped Octave"},
        {"program 3 is refused", effGetProgramNameIndexed, 3, 0, nullptr},
        {"program -1 is refused", effGetProgramNameIndexed, -1, 0, nullptr},
        {"program INT_MIN is refused", effGetProgramNameIndexed, INT_MIN, 0, nullptr},
        {"effect name", effGetEffectName, 0, 1, "Morrowvane"},
        {"vendor", effGetVendorString, 0, 1, "Fernwhistle"},
        {"product", effGetProductString, 0, 1, "Morrowvane"},
    };
    // Three opcodes with four indices each. -1 and 8 are the nearest values outside the range, and
    // the two extremes catch index arithmetic that overflows before the range check.
    for (VstInt32 opcode : {effGetParamName, effGetParamLabel, effGetParamDisplay})
        for (VstInt32 index : {-1, 8, INT_MIN, INT_MAX})
            cases.push_back({"invalid parameter index", opcode, index, 0, nullptr});
    for (VstInt32 i = 0; i < 8; ++i) {
        cases.push_back({kNames[i], effGetParamName, i, 0, kNames[i]});
        cases.push_back({"unit", effGetParamLabel, i, 0, kUnits[i]});
        cases.push_back({"fresh display", effGetParamDisplay, i, 0, kFreshDisplay[i]});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Morrowvane, TextAnswers, ::testing::ValuesIn(textCases()));

TEST_F(DispatcherTest, NullBuffersAreNeverWrittenAndGetTheTableAnswer) {
    const struct {
        VstInt32 opcode;
        VstInt32 index;
        VstIntPtr answer;
    } cases[] = {
        {effGetProgramName, 0, 0},          {effGetParamLabel, 0, 0},
        {effGetParamDisplay, 0, 0},         {effGetParamName, 0, 0},
        {effGetChunk, 0, 0},                {effSetChunk, 0, 0},
        {effString2Parameter, 4, 0},        {effGetProgramNameIndexed, 0, 1},
        {effGetProgramNameIndexed, 5, 0},   {effGetInputProperties, 0, 0},
        {effGetOutputProperties, 0, 0},     {effGetEffectName, 0, 1},
        {effGetVendorString, 0, 1},         {effGetProductString, 0, 1},
        {effCanDo, 0, 0},                   {effGetParameterProperties, 0, 0},
        {effProcessEvents, 0, 1},
    };
    // Taken before the loop, since the table includes effSetChunk and effString2Parameter, which
    // could alter the state if null were taken for data.
    const std::vector<std::uint8_t> before = chunk();
    // The value 122 is the size of a real chunk, so effSetChunk has to refuse because of the null
    // pointer and not because of the length. Opcodes whose answer depends only on the index still
    // give it: program name 0 answers 1 and index 5 answers 0.
    for (const auto& c : cases)
        EXPECT_EQ(dispatch(e, c.opcode, c.index, 122, nullptr), c.answer) << "opcode " << c.opcode;
    EXPECT_EQ(chunk(), before);
}

// --- plain answers ----------------------------------------------------------

TEST_F(DispatcherTest, NumericAnswersOfAFreshInstance) {
    const struct {
        const char* what;
        VstInt32 opcode;
        VstInt32 index;
        VstIntPtr value;
        VstIntPtr answer;
    } cases[] = {
        {"current program", effGetProgram, 0, 0, 0},
        {"category: effect", effGetPlugCategory, 0, 0, kPlugCategEffect},
        {"vendor version", effGetVendorVersion, 0, 0, 1600},
        {"tail", effGetTailSize, 0, 0, 0},
        {"interface version", effGetVstVersion, 0, 0, 2400},
        {"32-bit precision", effSetProcessPrecision, 0, kVstProcessPrecision32, 1},
        {"64-bit precision", effSetProcessPrecision, 0, kVstProcessPrecision64, 0},
        {"unknown precision", effSetProcessPrecision, 0, 2, 0},
        {"negative precision", effSetProcessPrecision, 0, -1, 0},
        {"MIDI inputs", effGetNumMidiInputChannels, 0, 0, 0},
        {"MIDI outputs", effGetNumMidiOutputChannels, 0, 0, 0},
        {"automatable, first", effCanBeAutomated, 0, 0, 1},
        {"automatable, last", effCanBeAutomated, 7, 0, 1},
        {"automatable, -1", effCanBeAutomated, -1, 0, 0},
        {"automatable, count", effCanBeAutomated, 8, 0, 0},
        {"sample rate", effSetSampleRate, 0, 0, 0},
        {"block size", effSetBlockSize, 0, 512, 0},
        {"mains on", effMainsChanged, 0, 1, 0},
        {"mains off", effMainsChanged, 0, 0, 0},
        {"mains on again", effMainsChanged, 0, -1, 0},
    };
    // The rows run in order on one effect, so the mains rows form a sequence of on, off and on
    // again, and the effect is then closed while on. Every row carries 48000 as the float
    // argument, though it matters to the sample rate row.
    for (const auto& c : cases)
        EXPECT_EQ(dispatch(e, c.opcode, c.index, c.value, nullptr, 48000.0f), c.answer) << c.what;
}

TEST_F(DispatcherTest, CapabilityWordsAreComparedExactly) {
    // Under the VST convention 1 means yes, -1 means no and 0 means the word is not known. The
    // near misses, with changed case, a trailing space or a lost letter, must therefore give 0 and
    // not the answer of the word they resemble.
    const struct {
        const char* word;
        VstIntPtr answer;
    } cases[] = {
        {"receiveVstEvents", -1},  {"receiveVstMidiEvent", -1}, {"sendVstEvents", -1},
        {"sendVstMidiEvent", -1},  {"receiveVstTimeInfo", 1},   {"bypass", -1},
        {"offline", -1},           {"receivevsttimeinfo", 0},   {"receiveVstTimeInfo ", 0},
        {"bypas", 0},              {"", 0},                     {"noRealTime", 0},
        {"plugAsChannelInsert", 0},
    };
    for (const auto& c : cases) {
        // Copied into a string because the dispatcher takes a pointer to writable memory, which a
        // literal is not.
        std::string word = c.word;
        EXPECT_EQ(dispatch(e, effCanDo, 0, 0, word.data()), c.answer) << '"' << c.word << '"';
    }
}

// Every opcode outside the table, including negative ones and those past the
// last, answers 0 and neither writes the buffer nor changes the effect.
TEST_F(DispatcherTest, UnlistedOpcodesAnswerZeroAndDoNothing) {
    // The opcodes the effect answers by design. Adding one to the dispatcher means adding it here,
    // or the loop below will expect 0 from it. It also keeps effClose, number 1, out of that loop,
    // which would otherwise destroy the effect in mid-test.
    const std::set<VstInt32> listed = {1,  2,  3,  5,  6,  7,  8,  10, 11, 12, 23, 24, 25, 26, 27,
                                       29, 33, 34, 35, 45, 47, 48, 49, 51, 52, 56, 58, 77, 78, 79};
    std::vector<VstInt32> opcodes = {INT_MIN, -1000, INT_MAX, 1000};
    for (VstInt32 op = -5; op <= 100; ++op)
        if (listed.count(op) == 0) opcodes.push_back(op);
    // Program 2 differs both from the fresh program 0 and from the 1 sent as index and value
    // below, so a reset or an accidental program selection would show.
    dispatch(e, effSetProgram, 0, 2);
    const std::vector<std::uint8_t> before = chunk();
    for (VstInt32 op : opcodes) {
        HostBuffer buffer;
        EXPECT_EQ(dispatch(e, op, 1, 1, buffer.bytes, 1.0f), 0) << "opcode " << op;
        EXPECT_TRUE(buffer.untouched()) << "opcode " << op;
    }
    EXPECT_EQ(chunk(), before);
    EXPECT_EQ(dispatch(e, effGetProgram), 2);
    // Opcode 4, effSetProgramName, is among those just sent with a buffer, so the name is read
    // again to show that it was not taken over.
    HostBuffer name;
    dispatch(e, effGetProgramName, 0, 0, name.bytes);
    EXPECT_EQ(name.text(), "Chopped Octave") << "effSetProgramName renames nothing";
}

TEST_F(DispatcherTest, ARecordWithoutObjectAnswersZeroToEveryOpcode) {
    // Kept so that it can be put back: the cell check at the end and TearDown both need the real
    // object. The checks in between are non-fatal, so a failure among them cannot skip the
    // restore.
    void* object = e->object;
    e->object = nullptr;
    // This range includes effClose, which must also do nothing without an object; the last check
    // would otherwise use a destroyed effect.
    for (VstInt32 op = -3; op <= 100; ++op) {
        HostBuffer buffer;
        EXPECT_EQ(dispatch(e, op, 0, 1, buffer.bytes, 44100.0f), 0) << "opcode " << op;
        EXPECT_TRUE(buffer.untouched()) << "opcode " << op;
    }
    // Cell 0 is 1.0 in a fresh effect, so the three outcomes stay distinct: 0.5 if the write got
    // through, 0.0 for a read without an object, and 1.0 for the untouched object afterwards.
    e->setParameter(e, 0, 0.5f);
    EXPECT_EQ(e->getParameter(e, 0), 0.0f);
    e->object = object;
    EXPECT_EQ(e->getParameter(e, 0), 1.0f) << "the object was left alone";
}

// --- programs -----------------------------------------------------------------

struct ProgramCase {
    VstInt32 index;
    const char* name;
    // Normalized values, compared exactly. They are written as fractions so that the expected
    // float comes from the same division as a label or unit position.
    float cells[8];
    const char* display[8];
};

// Cells and displays describe one state twice. In "Slow Break", 6/12 picks label 6 of "Time", "2
// bars", and 100/170 of "Grain" is 10 + 100 = 110; in "Chopped Octave", "Pitch" at 0 is the low
// end, -12.
const ProgramCase kPrograms[] = {
    {0, "Live Ready", {1.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 1.0f},
     {"100", "Release", "Off", "0", "0", "10", "0", "Full"}},
    {1, "Slow Break", {1.0f, 6.0f / 12.0f, 0.0f, 0.0f, 0.5f, 100.0f / 170.0f, 0.12f, 6.0f / 11.0f},
     {"100", "2 bars", "Off", "0", "0", "110", "12", "1 bar"}},
    {2, "Chopped Octave", {1.0f, 5.0f / 12.0f, 3.0f / 4.0f, 0.0f, 0.0f, 35.0f / 170.0f, 0.2f, 6.0f / 11.0f},
     {"100", "1 bar", "1/16", "0", "-12", "45", "20", "1 bar"}},
};

TEST_F(DispatcherTest, FactoryProgramsSetEveryCellAndTheirNames) {
    // Fatal on purpose: the loop selects programs by the indices of the table, which mean nothing
    // if the count differs.
    ASSERT_EQ(e->numPrograms, 3);
    for (const ProgramCase& program : kPrograms) {
        // Start each from hand-set values, so that every cell must be written.
        for (int i = 0; i < 8; ++i) e->setParameter(e, i, 0.37f);
        EXPECT_EQ(dispatch(e, effSetProgram, 0, program.index), 0);
        EXPECT_EQ(dispatch(e, effGetProgram), program.index);
        HostBuffer name;
        dispatch(e, effGetProgramName, 0, 0, name.bytes);
        EXPECT_EQ(name.text(), program.name);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(e->getParameter(e, i), program.cells[i]) << program.name << ", " << kNames[i];
            HostBuffer display;
            dispatch(e, effGetParamDisplay, i, 0, display.bytes);
            EXPECT_EQ(display.text(), program.display[i]) << program.name << ", " << kNames[i];
        }
    }
}

TEST_F(DispatcherTest, InvalidProgramIndicesChangeNothing) {
    dispatch(e, effSetProgram, 0, 1);
    // Program 1 has 0.5 here, so 0.9 marks the state as edited. If a bad index reloaded the
    // current program, the program number would look right but this cell would fall back to 0.5.
    e->setParameter(e, 4, 0.9f);
    const std::vector<float> before = cells();
    // 3 and -1 would become 2 and 0 if indices were clamped, and either would show as a changed
    // program number.
    for (VstIntPtr index : {VstIntPtr{3}, VstIntPtr{-1}, VstIntPtr{1000}, VstIntPtr{INT_MIN}}) {
        EXPECT_EQ(dispatch(e, effSetProgram, 0, index), 0);
        EXPECT_EQ(dispatch(e, effGetProgram), 1) << index;
        EXPECT_EQ(cells(), before) << index;
    }
    EXPECT_EQ(e->getParameter(e, 4), 0.9f) << "a hand-set value stays until a program is selected";
}

// --- typed values ---------------------------------------------------------------

constexpr float kBefore = 0.37f;  // every case starts from this cell value
// Outside the range 0 to 1 of a cell, so it cannot be confused with a value that a row really
// expects.
constexpr float kUnchanged = -1.0f;

struct TypedCase {
    VstInt32 index;
    const char* text;
    VstIntPtr answer;
    // The normalized value read back, not the plain number typed: "50 %" for "LFO" gives 0.5.
    float cell;  // kUnchanged: still kBefore
};

void PrintTo(const TypedCase& c, std::ostream* os) { *os << kNames[c.index] << " \"" << c.text << '"'; }

// One effect per typed text, so a row that wrongly writes a cell cannot affect the next.
class TypedText : public DispatcherTest, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(TypedText, AppliesThePlainValueOrChangesNothing) {
    const TypedCase& c = GetParam();
    // 0.37 is not a label position, since 0.37 * 12 = 4.44 for "Time". That it must read back
    // unchanged after a refused label also shows that setParameter keeps the raw value and does
    // not snap it to a step.
    e->setParameter(e, c.index, kBefore);
    std::string text = c.text;
    EXPECT_EQ(dispatch(e, effString2Parameter, c.index, 0, text.data()), c.answer);
    EXPECT_EQ(e->getParameter(e, c.index), c.cell == kUnchanged ? kBefore : c.cell);
}

// Numeric text is mapped onto the parameter's range. For "Pitch", "-7.5abc" is read as -7.5 and
// gives (-7.5 + 12) / 24 = 0.1875; for "Grain", "45" gives (45 - 10) / 170, and "200" lies above
// 180 and clamps to 1. Label parameters take no numbers, so "6" is refused for "Grab Division"
// although it has a label 6. "-1e999" overflows to minus infinity in strtod and clamps to 0.
INSTANTIATE_TEST_SUITE_P(
    Morrowvane, TypedText,
    ::testing::Values(
        // Labels match whole and case-sensitive.
        TypedCase{1, "1/8", 1, 2.0f / 12.0f}, TypedCase{1, "Release", 1, 0.0f},
        TypedCase{1, "release", 0, kUnchanged}, TypedCase{1, "128 bars", 1, 1.0f},
        TypedCase{2, "1/32", 1, 1.0f}, TypedCase{7, "1 bar", 1, 6.0f / 11.0f},
        TypedCase{7, "1 Bar", 0, kUnchanged}, TypedCase{7, "Full ", 0, kUnchanged},
        TypedCase{7, " Full", 0, kUnchanged}, TypedCase{7, "", 0, kUnchanged},
        TypedCase{7, "6", 0, kUnchanged},
        // Numbers: leading blanks skipped, trailing text ignored, range clamps.
        TypedCase{4, "-7.5abc", 1, 0.1875f}, TypedCase{4, "-7", 1, 5.0f / 24.0f},
        TypedCase{4, "abc", 0, kUnchanged}, TypedCase{4, "", 0, kUnchanged},
        TypedCase{4, "   12", 1, 1.0f}, TypedCase{5, "200", 1, 1.0f},
        TypedCase{5, "45", 1, 35.0f / 170.0f}, TypedCase{5, "10 ms", 1, 0.0f},
        TypedCase{6, "50 %", 1, 0.5f}, TypedCase{3, "On", 0, kUnchanged},
        TypedCase{0, "-5", 1, 0.0f},
        // strtod reads these as NaN; a NaN never reaches a cell.
        TypedCase{4, "nan", 0, kUnchanged}, TypedCase{4, "NAN", 0, kUnchanged},
        TypedCase{4, "-nan", 0, kUnchanged}, TypedCase{6, "  nan(7)", 0, kUnchanged},
        // Infinities are numbers and clamp like any out-of-range value.
        TypedCase{5, "inf", 1, 1.0f}, TypedCase{5, "-1e999", 1, 0.0f}));

TEST_F(DispatcherTest, TypedTextForAnInvalidIndexOrWithoutTextAnswersZero) {
    // A number that parameter 6 would accept, so the first two refusals come from the index alone
    // and the third from the null pointer.
    std::string text = "50";
    const std::vector<float> before = cells();
    EXPECT_EQ(dispatch(e, effString2Parameter, -1, 0, text.data()), 0);
    EXPECT_EQ(dispatch(e, effString2Parameter, 8, 0, text.data()), 0);
    EXPECT_EQ(dispatch(e, effString2Parameter, 6, 0, nullptr), 0);
    EXPECT_EQ(cells(), before);
}

TEST_F(DispatcherTest, SetParameterSelectsTheRoundedLabel) {
    const struct {
        VstInt32 index;
        const char* label;
    } cases[] = {{1, "2 bars"}, {7, "1 bar"}, {2, "1/8"}};
    for (const auto& c : cases) {
        // The middle value tests the rounding. "Time" has 0.5 * 12 = 6 and "Gate" 0.5 * 4 = 2,
        // both exact, but "Grab Division" has 0.5 * 11 = 5.5, which must go up to label 6, "1
        // bar"; cutting off the fraction would select label 5.
        e->setParameter(e, c.index, 0.5f);
        HostBuffer display;
        dispatch(e, effGetParamDisplay, c.index, 0, display.bytes);
        EXPECT_EQ(display.text(), c.label) << kNames[c.index];
    }
}

// --- records --------------------------------------------------------------------

TEST_F(DispatcherTest, PinPropertiesFormAStereoPairPerDirection) {
    const struct {
        VstInt32 opcode;
        VstInt32 index;
        const char* label;  // null: refused
        const char* shortLabel;
        VstInt32 flags;
    } cases[] = {
        {effGetInputProperties, 0, "In 1", "In1", 3},   {effGetInputProperties, 1, "In 2", "In2", 1},
        {effGetInputProperties, 2, nullptr, nullptr, 0}, {effGetInputProperties, -1, nullptr, nullptr, 0},
        {effGetOutputProperties, 0, "Out 1", "Out1", 3}, {effGetOutputProperties, 1, "Out 2", "Out2", 1},
        {effGetOutputProperties, 2, nullptr, nullptr, 0}, {effGetOutputProperties, INT_MIN, nullptr, nullptr, 0},
    };
    for (const auto& c : cases) {
        VstPinProperties pin;
        // Both records start as sentinels. For a refused pin the expected one stays that way, so
        // the comparison demands that nothing was written; for a valid pin it is cleared and
        // filled.
        std::memset(&pin, kSentinel, sizeof pin);
        const VstIntPtr answer = dispatch(e, c.opcode, c.index, 0, &pin);
        VstPinProperties expected;
        std::memset(&expected, kSentinel, sizeof expected);
        if (c.label != nullptr) {
            std::memset(&expected, 0, sizeof expected);
            std::strcpy(expected.label, c.label);
            std::strcpy(expected.shortLabel, c.shortLabel);
            expected.flags = c.flags;
        }
        EXPECT_EQ(answer, c.label != nullptr ? 1 : 0) << c.opcode << " pin " << c.index;
        // Compares the whole record, including unused fields and the bytes behind each label's
        // zero, so the effect has to clear the record and not just set its fields.
        EXPECT_EQ(std::memcmp(&pin, &expected, sizeof pin), 0) << c.opcode << " pin " << c.index;
    }
}

TEST_F(DispatcherTest, ParameterPropertiesByKind) {
    // In parameter order. Short labels are the names cut to seven characters, which leaves room
    // for the zero in an eight-byte field: "Grab Division" becomes "Grab Di", while "Dry/Wet" just
    // fits. The maximum is the index of the last label, so "Time" with 13 labels has 12.
    const struct {
        const char* shortLabel;
        VstInt32 flags;
        VstInt32 maxInteger;
    } cases[] = {
        {"Host Sl", 0, 0}, {"Time", 10, 12}, {"Gate", 10, 4},  {"Dry/Wet", 0, 0},
        {"Pitch", 0, 0},   {"Grain", 0, 0},  {"LFO", 0, 0},    {"Grab Di", 10, 11},
    };
    for (VstInt32 i = 0; i < 8; ++i) {
        VstParameterProperties properties;
        std::memset(&properties, kSentinel, sizeof properties);
        ASSERT_EQ(dispatch(e, effGetParameterProperties, i, 0, &properties), 1) << kNames[i];
        VstParameterProperties expected;
        std::memset(&expected, 0, sizeof expected);
        std::strcpy(expected.label, kNames[i]);
        std::strcpy(expected.shortLabel, cases[i].shortLabel);
        expected.flags = cases[i].flags;
        // Only the three label parameters have integer limits and steps; for the others these
        // fields must be zero, as the cleared record already demands.
        if (cases[i].flags != 0) {
            expected.maxInteger = cases[i].maxInteger;
            expected.stepInteger = 1;
            expected.largeStepInteger = 1;
        }
        EXPECT_EQ(std::memcmp(&properties, &expected, sizeof expected), 0) << kNames[i];
    }
    for (VstInt32 index : {-1, 8}) {
        VstParameterProperties properties;
        std::memset(&properties, kSentinel, sizeof properties);
        EXPECT_EQ(dispatch(e, effGetParameterProperties, index, 0, &properties), 0);
        // The records accepted above begin with a zero byte, so a sentinel still in the first
        // place shows that this one was not filled in.
        EXPECT_EQ(reinterpret_cast<unsigned char*>(&properties)[0], kSentinel);
    }
}

// --- MIDI, chunk requests ----------------------------------------------------

TEST_F(DispatcherTest, MidiListsOfAnyShapeAreAcceptedInOneCall) {
    EventList many;
    // More events than the queue is expected to hold. The same list is then sent again, so the
    // second call meets a queue that is already full and must still report acceptance.
    for (int i = 0; i < 1500; ++i) many.addMidi(i % 64, 0x90, static_cast<std::uint8_t>(i % 128), 100);
    EXPECT_EQ(dispatch(e, effProcessEvents, 0, 0, many.list()), 1);
    EXPECT_EQ(dispatch(e, effProcessEvents, 0, 0, many.list()), 1) << "a full queue still answers 1";

    EventList mixed;
    // Entries that are not ordinary MIDI come first, then a message with a negative first
    // argument, so the list must be walked past what cannot be used.
    mixed.addNull();
    mixed.addSysEx();
    mixed.addMidi(-20, 0xC0, 5);
    EXPECT_EQ(dispatch(e, effProcessEvents, 0, 0, mixed.list()), 1);
    EventList none;
    EXPECT_EQ(dispatch(e, effProcessEvents, 0, 0, none.list()), 1);
    // Switching on with events still queued from the calls above must give the usual answer.
    EXPECT_EQ(dispatch(e, effMainsChanged, 0, 1), 0);
}

TEST_F(DispatcherTest, ChunkRequestsRefuseWhatTheyCannotUse) {
    void* data = nullptr;
    const VstIntPtr size = dispatch(e, effGetChunk, 0, 0, &data);
    // Fatal, because the size is used below to copy from the returned pointer.
    ASSERT_EQ(size, 122);
    ASSERT_NE(data, nullptr);
    // Copied because the memory belongs to the effect and is only good until the next chunk
    // request; the loads below also need bytes that do not change with the effect.
    const std::vector<std::uint8_t> fresh(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);

    // Differs from the 0.0 held in the fresh chunk, so the same cell shows both that the refused
    // loads left it alone and that the accepted one replaced it.
    e->setParameter(e, 6, 0.25f);
    EXPECT_EQ(dispatch(e, effSetChunk, 0, -1, const_cast<std::uint8_t*>(fresh.data())), 0)
        << "a negative byte count is refused";
    // One byte less than the 12-byte chunk header, so the length must be checked before the header
    // is read.
    EXPECT_EQ(dispatch(e, effSetChunk, 0, 11, const_cast<std::uint8_t*>(fresh.data())), 0);
    EXPECT_EQ(dispatch(e, effSetChunk, 0, size, nullptr), 0);
    EXPECT_EQ(e->getParameter(e, 6), 0.25f);
    EXPECT_EQ(dispatch(e, effSetChunk, 1, size, const_cast<std::uint8_t*>(fresh.data())), 1)
        << "bank and program chunks are one format";
    EXPECT_EQ(e->getParameter(e, 6), 0.0f);
}

}  // namespace
