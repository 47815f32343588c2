// The dispatcher over effects other than Morrowvane: empty program tables, long
// texts, other channel and MIDI settings, every parameter kind, the MIDI queue,
// the resume cycle, and effects whose hooks throw or whose memory runs out.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/plugin.h"
#include "host/boundary.h"
#include "support/event_list.h"
#include "support/failing_allocator.h"

namespace {

using testing_host::EventList;

// Output buffers are filled with this byte before a call, so whatever the dispatcher leaves alone
// stays recognisable. It must not be zero: an unwritten buffer would then look like an empty,
// terminated text.
constexpr unsigned char kSentinel = 0xA5;

// Leaves kind, range and default value as zrn::Parameter sets them. The property test expects no
// flags and a zero integer range for such a parameter.
zrn::Parameter continuous(const char* id, const char* name, const char* unit) {
    zrn::Parameter p;
    p.id = id;
    p.name = name;
    p.unit = unit;
    return p;
}

// The id doubles as the display name, which is why the property test expects labels such as
// "steps" and "huge" in lower case.
zrn::Parameter ofKind(const char* id, zrn::ParameterKind kind, float minValue, float maxValue) {
    zrn::Parameter p = continuous(id, id, "");
    p.kind = kind;
    p.minValue = minValue;
    p.maxValue = maxValue;
    return p;
}

// Longer than the 63 characters a parameter-properties label holds.
const std::string kLongText(70, 'n');

// The order must match the addParameter calls in HostProbe's constructor, since these values are
// passed as parameter indices. kParameterCount is one past the last parameter and serves as the
// first invalid index.
enum Index { kLevel, kSwitch, kSteps, kHugeSteps, kMode, kLongName, kParameterCount };

// An effect with no programs, every parameter kind, and hooks that count or throw.
class HostProbe : public zrn::Plugin {
public:
    // The ranges are picked for their conversion to integers: -2.7 to 5.9 has fractions to drop,
    // and 3e10 in either direction is beyond what a 32-bit integer holds. "mode" is the one
    // parameter that turns automation off, and its three choices give the range 0 to 2.
    HostProbe() {
        addParameter(continuous("level", "Level", "dB"));
        addParameter(ofKind("switch", zrn::ParameterKind::Toggle, 0, 1));
        addParameter(ofKind("steps", zrn::ParameterKind::Stepped, -2.7f, 5.9f));
        addParameter(ofKind("huge", zrn::ParameterKind::Stepped, -3e10f, 3e10f));
        zrn::Parameter mode = zrn::makeChoiceParameter("mode", "Mode", {"A", "B", "C"}, 0);
        mode.automatable = false;
        addParameter(mode);
        addParameter(continuous("long", kLongText.c_str(), ""));
    }
    // Throws before recording, so prepares lists completed preparations only and a failed attempt
    // leaves no entry.
    void prepare(std::int32_t maxBlockSize, double rate) override {
        if (throwInPrepare) throw std::bad_alloc();
        prepares.push_back({maxBlockSize, rate});
    }
    // The count rises only when the reset completes, so a throwing reset is not counted.
    void reset() override {
        if (throwInReset) throw std::runtime_error("reset");
        ++resets;
    }
    void process(zrn::ProcessContext&) override {}
    void parameterChanged(std::int32_t, float) override {
        if (throwInParameterChanged) throw std::runtime_error("changed");
    }
    // One byte is enough to make the effect's own part of the chunk non-empty. The same flag makes
    // both writing and reading fail, so one switch covers saving and loading.
    void writeExtraState(std::vector<std::uint8_t>& out) override {
        if (throwInExtraState) throw std::runtime_error("write");
        out.push_back(1);
    }
    void readExtraState(const std::uint8_t*, std::uint32_t) override {
        if (throwInExtraState) throw std::runtime_error("read");
    }
    // Returning false leaves the text to the default formatting, which the tests see as "0.00" for
    // the level. A non-empty display replaces it for whichever parameter is asked about, and the
    // throw comes before either outcome.
    bool formatParameter(std::int32_t, std::string& text, float) override {
        if (throwInFormat) throw std::runtime_error("format");
        if (display.empty()) return false;
        text = display;
        return true;
    }

    // The defaulted comparison lets a test compare the whole call history at once. Rates are
    // compared exactly, which works because 44100 and 48000.5 are both representable as float and
    // survive the dispatcher's float argument unchanged.
    struct Prepare {
        std::int32_t maxBlockSize;
        double rate;
        bool operator==(const Prepare&) const = default;
    };
    std::vector<Prepare> prepares;
    int resets = 0;
    std::string display;  // non-empty: the display text of every parameter
    bool throwInPrepare = false;
    bool throwInReset = false;
    bool throwInParameterChanged = false;
    bool throwInExtraState = false;
    bool throwInFormat = false;
};

// Passed to createEffect as the factory. The tests never delete the object themselves; they end
// the effect through effClose.
zrn::Plugin* makeProbe() { return new HostProbe(); }

// Gives each test a new effect seen from two sides: e is what a host holds, and probe reaches the
// object behind it to set fields and read results directly. State set through one is observed
// through the other.
class DispatcherUnit : public ::testing::Test {
protected:
    void SetUp() override {
        e = host::createEffect(nullptr, &makeProbe);
        ASSERT_NE(e, nullptr);
        // The cast is unchecked and holds because makeProbe creates nothing but HostProbe. A
        // fixture with another factory needs its own cast.
        probe = static_cast<HostProbe*>(e->object);
    }
    void TearDown() override {
        // Disarm first: a test that stopped early could leave a failure armed, and it would then
        // strike during the close instead of in the code being tested.
        failing_allocator::disarm();
        call(effClose);
    }
    // Goes through the function pointer in AEffect, as a host does. The defaults mean a call
    // naming only an opcode passes a null pointer, which several tests use on purpose.
    VstIntPtr call(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f) {
        return e->dispatcher(e, opcode, index, value, ptr, opt);
    }
    // Tells an empty text from no text at all. A zero in the first byte gives "", while a buffer
    // still full of sentinels has no zero in its 128 bytes and gives "(untouched)". The search
    // also keeps std::string from reading past the end when nothing was written.
    std::string text(VstInt32 opcode, VstInt32 index = 0) {
        char buffer[128];
        std::memset(buffer, kSentinel, sizeof buffer);
        call(opcode, index, 0, buffer);
        return std::memchr(buffer, 0, sizeof buffer) != nullptr ? std::string(buffer) : "(untouched)";
    }
    AEffect* e = nullptr;
    HostProbe* probe = nullptr;
};

// --- programs and texts -------------------------------------------------------

TEST_F(DispatcherUnit, AnEmptyProgramTableShowsOneProgramCalledDefault) {
    EXPECT_EQ(e->numPrograms, 1);
    EXPECT_EQ(text(effGetProgramName), "Default");
    EXPECT_EQ(text(effGetProgramNameIndexed, 0), "Default");
    EXPECT_EQ(call(effGetProgramNameIndexed, 0), 1) << "deliverable, even without a buffer";
    EXPECT_EQ(call(effGetProgramNameIndexed, 1), 0);
    EXPECT_EQ(call(effGetProgramNameIndexed, -1), 0);
    EXPECT_EQ(text(effGetProgramNameIndexed, 1), "(untouched)");
    // The answer is 0 here although nothing was selected, so it says nothing about success; the
    // stateChanged flag in the next check does.
    EXPECT_EQ(call(effSetProgram, 0, 0), 0);
    EXPECT_FALSE(probe->stateChanged.load()) << "the canned program cannot be selected";
    EXPECT_EQ(call(effGetProgram), 0);
}

TEST_F(DispatcherUnit, ACurrentIndexOutsideTheTableNamesNoProgram) {
    probe->addProgram("only", {});
    // One program exists, so 0 is the only valid index. Writing the field directly puts 4 there
    // without going through effSetProgram. The name then comes back as a terminated empty text,
    // while the index is reported as it stands.
    probe->currentProgram = 4;
    EXPECT_EQ(text(effGetProgramName), "");
    EXPECT_EQ(call(effGetProgram), 4);
}

TEST_F(DispatcherUnit, NullIdentityTextsAnswerEmptyTexts) {
    // HostProbe sets neither effectName nor vendorName. Getting "" rather than "(untouched)"
    // proves that a terminator was written.
    EXPECT_EQ(text(effGetEffectName), "");
    EXPECT_EQ(text(effGetVendorString), "");
    EXPECT_EQ(text(effGetProductString), "");
    EXPECT_EQ(call(effGetEffectName), 1);
}

// The limit counts characters without the terminator, so a limit of 24 means that up to 25 bytes
// of the buffer are written.
struct CutCase {
    const char* what;
    VstInt32 opcode;
    std::size_t length;  // of the source text
    std::size_t limit;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// CutCase. It makes a failing case readable instead of a dump of bytes.
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.what << " of " << c.length; }

class TextCuts : public DispatcherUnit, public ::testing::WithParamInterface<CutCase> {};

// Cut at the limit, the zero right after, and not one byte more.
TEST_P(TextCuts, CopyAtMostTheLimitAndAlwaysTerminate) {
    const CutCase& c = GetParam();
    std::string source;
    // A repeating alphabet rather than one letter, so that text copied from a wrong offset fails
    // the comparison.
    for (std::size_t i = 0; i < c.length; ++i) source += static_cast<char>('a' + i % 26);
    // The same text goes into each place that the listed opcodes read, so the body needs no branch
    // per opcode. effectName and vendorName borrow the string's storage, so source must not change
    // before the call.
    probe->parameters[kLevel].name = source;
    probe->parameters[kLevel].unit = source;
    probe->display = source;
    probe->addProgram(source, {});
    probe->effectName = source.c_str();
    probe->vendorName = source.c_str();

    unsigned char buffer[128];
    std::memset(buffer, kSentinel, sizeof buffer);
    // kLevel is 0, which is also the index of the one program added above, so a single index
    // serves both parameter and program opcodes.
    call(c.opcode, kLevel, 0, buffer);
    // With length 25 and limit 24, 24 characters are copied, byte 24 is zero and bytes 25 to 127
    // keep the sentinel. With length 0 nothing is compared, and byte 0 must be the terminator.
    const std::size_t copied = c.length < c.limit ? c.length : c.limit;
    EXPECT_EQ(std::memcmp(buffer, source.data(), copied), 0);
    EXPECT_EQ(buffer[copied], 0);
    for (std::size_t i = copied + 1; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], kSentinel) << "byte " << i;
}

// Lengths sit below, at and above the limits, where off-by-one errors show: 23, 24 and 25 for a
// limit of 24. A 50-character text is cut at 32 as effect name but comes through whole as product
// name, which shows that the two have separate limits.
INSTANTIATE_TEST_SUITE_P(
    Limits, TextCuts,
    ::testing::Values(CutCase{"program name", effGetProgramName, 23, 24}, CutCase{"program name", effGetProgramName, 24, 24},
                      CutCase{"program name", effGetProgramName, 25, 24},
                      CutCase{"indexed program name", effGetProgramNameIndexed, 30, 24},
                      CutCase{"parameter name", effGetParamName, 31, 31}, CutCase{"parameter name", effGetParamName, 32, 31},
                      CutCase{"parameter name", effGetParamName, 40, 31}, CutCase{"unit", effGetParamLabel, 40, 31},
                      CutCase{"display", effGetParamDisplay, 31, 31}, CutCase{"display", effGetParamDisplay, 90, 31},
                      CutCase{"effect name", effGetEffectName, 32, 32}, CutCase{"effect name", effGetEffectName, 33, 32},
                      CutCase{"effect name", effGetEffectName, 50, 32}, CutCase{"vendor", effGetVendorString, 64, 64},
                      CutCase{"vendor", effGetVendorString, 65, 64}, CutCase{"vendor", effGetVendorString, 100, 64},
                      CutCase{"product", effGetProductString, 50, 64}, CutCase{"product", effGetProductString, 100, 64},
                      CutCase{"empty name", effGetParamName, 0, 31}));

// --- capabilities by effect settings -------------------------------------------

TEST_F(DispatcherUnit, MidiAndSynthSettingsDecideTheCapabilityAnswers) {
    // Being a synth is enough to receive MIDI, even with receivesMidi off: the second row answers
    // 1 and 16 input channels. Sending depends on sendsMidi alone, and the category on isSynth
    // alone. A refused capability answers -1, not 0.
    const struct {
        bool isSynth, receivesMidi, sendsMidi;
        VstIntPtr receive, send, category, midiIn, midiOut;
    } cases[] = {
        {false, false, false, -1, -1, kPlugCategEffect, 0, 0},
        {true, false, false, 1, -1, kPlugCategSynth, 16, 0},
        {false, true, false, 1, -1, kPlugCategEffect, 16, 0},
        {false, false, true, -1, 1, kPlugCategEffect, 0, 16},
        {true, true, true, 1, 1, kPlugCategSynth, 16, 16},
    };
    for (const auto& c : cases) {
        // The settings change on a live effect between calls, so the answers must be worked out at
        // each request and not stored at creation.
        probe->isSynth = c.isSynth;
        probe->receivesMidi = c.receivesMidi;
        probe->sendsMidi = c.sendsMidi;
        const std::string context = std::to_string(c.isSynth) + std::to_string(c.receivesMidi) + std::to_string(c.sendsMidi);
        for (const char* word : {"receiveVstEvents", "receiveVstMidiEvent"}) {
            // The dispatcher takes a non-const pointer, so the word is copied into a writable
            // string first.
            std::string w = word;
            EXPECT_EQ(call(effCanDo, 0, 0, w.data()), c.receive) << word << ' ' << context;
        }
        for (const char* word : {"sendVstEvents", "sendVstMidiEvent"}) {
            std::string w = word;
            EXPECT_EQ(call(effCanDo, 0, 0, w.data()), c.send) << word << ' ' << context;
        }
        std::string timeInfo = "receiveVstTimeInfo";
        EXPECT_EQ(call(effCanDo, 0, 0, timeInfo.data()), 1) << context;
        EXPECT_EQ(call(effGetPlugCategory), c.category) << context;
        EXPECT_EQ(call(effGetNumMidiInputChannels), c.midiIn) << context;
        EXPECT_EQ(call(effGetNumMidiOutputChannels), c.midiOut) << context;
    }
}

TEST_F(DispatcherUnit, PinsPairUpOnlyWhenBothPinsExist) {
    // A pin is marked stereo when its index is even and the next pin exists. With 3 inputs, pin 2
    // has no partner and stays mono; with 4, pin 2 pairs with pin 3, but pin 3 itself does not
    // carry the flag. Labels count from 1, so index 9 reads "In 10".
    const struct {
        VstInt32 inputs;
        VstInt32 index;
        VstIntPtr answer;
        VstInt32 flags;
        const char* label;
        const char* shortLabel;
    } cases[] = {
        {3, 2, 1, kVstPinIsActive, "In 3", "In3"},
        {4, 2, 1, kVstPinIsActive | kVstPinIsStereo, "In 3", "In3"},
        {4, 3, 1, kVstPinIsActive, "In 4", "In4"},
        {12, 9, 1, kVstPinIsActive, "In 10", "In10"},
        {12, 10, 1, kVstPinIsActive | kVstPinIsStereo, "In 11", "In11"},
        {11, 10, 1, kVstPinIsActive, "In 11", "In11"},
        {1, 0, 1, kVstPinIsActive, "In 1", "In1"},
        {0, 0, 0, 0, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        probe->numInputs = c.inputs;
        VstPinProperties pin;
        // The sentinel fill makes the zero checks meaningful: arrangementType can read 0 only if
        // the dispatcher wrote it.
        std::memset(&pin, kSentinel, sizeof pin);
        ASSERT_EQ(call(effGetInputProperties, c.index, 0, &pin), c.answer) << c.inputs << " inputs, pin " << c.index;
        if (c.answer == 0) continue;
        EXPECT_EQ(pin.flags, c.flags) << c.inputs << " inputs, pin " << c.index;
        EXPECT_STREQ(pin.label, c.label);
        EXPECT_STREQ(pin.shortLabel, c.shortLabel);
        EXPECT_EQ(pin.arrangementType, 0);
    }
    probe->numOutputs = 0;
    VstPinProperties pin;
    EXPECT_EQ(call(effGetOutputProperties, 0, 0, &pin), 0);
}

TEST_F(DispatcherUnit, ParameterPropertiesForEveryKind) {
    // Stepped and choice parameters report integer bounds with a step of 1; continuous and switch
    // parameters leave these at 0. Bounds beyond the integer range are clamped, so -3e10 becomes
    // INT_MIN and 3e10 becomes INT_MAX. The 70-character name is cut to 63 for the label and to 7
    // for the short label.
    const struct {
        Index index;
        VstInt32 flags;
        VstInt32 minInteger, maxInteger, step;
        std::string label;
        std::string shortLabel;
    } cases[] = {
        {kLevel, 0, 0, 0, 0, "Level", "Level"},
        {kSwitch, kVstParameterIsSwitch, 0, 0, 0, "switch", "switch"},
        {kSteps, 10, -2, 5, 1, "steps", "steps"},  // truncated toward zero
        {kHugeSteps, 10, INT_MIN, INT_MAX, 1, "huge", "huge"},
        {kMode, 10, 0, 2, 1, "Mode", "Mode"},
        {kLongName, 0, 0, 0, 0, kLongText.substr(0, 63), kLongText.substr(0, 7)},
    };
    for (const auto& c : cases) {
        VstParameterProperties p;
        std::memset(&p, kSentinel, sizeof p);
        ASSERT_EQ(call(effGetParameterProperties, c.index, 0, &p), 1) << c.label;
        EXPECT_EQ(p.flags, c.flags) << c.label;
        EXPECT_EQ(p.minInteger, c.minInteger) << c.label;
        EXPECT_EQ(p.maxInteger, c.maxInteger) << c.label;
        EXPECT_EQ(p.stepInteger, c.step) << c.label;
        EXPECT_EQ(p.largeStepInteger, c.step) << c.label;
        EXPECT_EQ(std::string(p.label), c.label);
        EXPECT_EQ(std::string(p.shortLabel), c.shortLabel);
        EXPECT_EQ(p.stepFloat, 0.0f);
        EXPECT_EQ(p.displayIndex, 0);
        EXPECT_EQ(p.category, 0);
    }
    // The index is one past the end and the pointer is null, so the request must be refused
    // without writing anything.
    EXPECT_EQ(call(effGetParameterProperties, kParameterCount, 0, nullptr), 0);
}

TEST_F(DispatcherUnit, CanBeAutomatedFollowsTheDescriptor) {
    EXPECT_EQ(call(effCanBeAutomated, kLevel), 1);
    EXPECT_EQ(call(effCanBeAutomated, kMode), 0);
}

// --- MIDI intake ----------------------------------------------------------------

TEST_F(DispatcherUnit, MidiQueueTakesTheFirst1024EventsInOrder) {
    EventList list;
    // The event number is spread over both data bytes, since one holds only 0 to 127. Event 1000
    // carries 104 and 7, and 7 * 128 + 104 gives 1000 again, so a lost or reordered event shows up
    // in the loop below.
    for (int i = 0; i < 1500; ++i) list.addMidi(i, 0x90, static_cast<std::uint8_t>(i % 128), static_cast<std::uint8_t>(i / 128));
    EXPECT_EQ(call(effProcessEvents, 0, 0, list.list()), 1);
    ASSERT_EQ(probe->midiInCount, 1024);
    for (int i = 0; i < 1024; ++i) {
        const zrn::MidiEvent& m = probe->midiIn[i];
        ASSERT_EQ(m.deltaFrames, i);
        ASSERT_EQ(m.data1, i % 128);
        ASSERT_EQ(m.data2, i / 128);
    }
    // Nothing has processed or resumed since the first call, so the queue is still full. The host
    // gets the same answer of 1 although the event is lost.
    EventList more;
    more.addMidi(0, 0x80, 1, 1);
    EXPECT_EQ(call(effProcessEvents, 0, 0, more.list()), 1);
    EXPECT_EQ(probe->midiInCount, 1024) << "a full queue drops silently";
}

TEST_F(DispatcherUnit, MidiIntakeSkipsWhatIsNotMidiAndAccumulatesAcrossCalls) {
    EventList first;
    // Of these four entries, the null and the SysEx are skipped and the two MIDI events are kept.
    // The next list adds a third behind them, so one block's events may arrive in several calls.
    first.addNull();
    first.addMidi(-5, 0x90, 60, 100);
    first.addSysEx();
    first.addMidi(7, 0xB0, 1, 2);
    EXPECT_EQ(call(effProcessEvents, 0, 0, first.list()), 1);
    EventList second;
    second.addMidi(3, 0xE0, 0, 64);
    EXPECT_EQ(call(effProcessEvents, 0, 0, second.list()), 1);
    // A null list, an empty one and one with a negative count are each accepted with 1 and add
    // nothing, which the count of 3 below confirms.
    EXPECT_EQ(call(effProcessEvents, 0, 0, nullptr), 1);
    EventList empty;
    EXPECT_EQ(call(effProcessEvents, 0, 0, empty.list()), 1);
    VstEvents negative{};
    negative.numEvents = -4;
    EXPECT_EQ(call(effProcessEvents, 0, 0, &negative), 1);

    ASSERT_EQ(probe->midiInCount, 3);
    EXPECT_EQ(probe->midiIn[0].deltaFrames, 0) << "negative offsets are raised to 0";
    EXPECT_EQ(probe->midiIn[0].status, 0x90);
    EXPECT_EQ(probe->midiIn[0].data1, 60);
    EXPECT_EQ(probe->midiIn[0].data2, 100);
    EXPECT_EQ(probe->midiIn[1].deltaFrames, 7);
    EXPECT_EQ(probe->midiIn[1].status, 0xB0);
    EXPECT_EQ(probe->midiIn[2].status, 0xE0);
    EXPECT_EQ(probe->midiIn[2].data2, 64);

    EXPECT_FALSE(probe->receivesMidi) << "the intake does not depend on the MIDI settings";
    EXPECT_EQ(call(effMainsChanged, 0, 1), 0);
    EXPECT_EQ(probe->midiInCount, 0) << "resume empties the queue";
}

TEST_F(DispatcherUnit, MidiSizeComesFromTheStatusByte) {
    const struct {
        std::uint8_t status;
        std::uint8_t size;
    } cases[] = {
        {0x00, 3}, {0x7F, 3}, {0x80, 3}, {0x90, 3}, {0xA0, 3}, {0xB0, 3}, {0xBF, 3}, {0xC0, 2}, {0xCF, 2},
        {0xD0, 2}, {0xDF, 2}, {0xE0, 3}, {0xEF, 3}, {0xF0, 1}, {0xF1, 2}, {0xF2, 3}, {0xF3, 2}, {0xF4, 1},
        {0xF6, 1}, {0xF7, 1}, {0xF8, 1}, {0xFE, 1}, {0xFF, 1},
    };
    EventList list;
    // The data bytes are the same for each event, so the status alone can account for a different
    // size. Statuses 0xC0 to 0xDF give 2 and the other channel messages 3, while from 0xF0 on the
    // size varies by message: 0xF1 gives 2, 0xF2 gives 3 and 0xF8 gives 1.
    for (const auto& c : cases) list.addMidi(0, c.status, 0x12, 0x34);
    call(effProcessEvents, 0, 0, list.list());
    ASSERT_EQ(probe->midiInCount, static_cast<int>(std::size(cases)));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(probe->midiIn[i].status, cases[i].status);
        EXPECT_EQ(probe->midiIn[i].size, cases[i].size) << "status " << int{cases[i].status};
    }
}

// --- resume, sample rate, block size -------------------------------------------------

TEST_F(DispatcherUnit, ResumePreparesOnceAndResetsEveryTime) {
    EXPECT_EQ(call(effMainsChanged, 0, 0), 0);
    EXPECT_TRUE(probe->prepares.empty()) << "switching off does nothing";
    EXPECT_EQ(probe->resets, 0);
    call(effMainsChanged, 0, 1);
    call(effMainsChanged, 0, 1);
    // The host has sent no rate or block size yet, so 128 and 44100 are the effect's starting
    // values. Two resumes gave one preparation but two resets, because the second found the effect
    // already prepared.
    EXPECT_EQ(probe->prepares, (std::vector<HostProbe::Prepare>{{128, 44100.0}}));
    EXPECT_EQ(probe->resets, 2);
    EXPECT_TRUE(probe->prepared);
}

TEST_F(DispatcherUnit, NewRatesAndSizesPrepareAgainAtTheNextResume) {
    // Setting a rate or size stores it and clears prepared; the work waits for the next resume.
    // The four resumes here therefore leave four entries, each with the values in force at that
    // moment.
    call(effMainsChanged, 0, 1);
    EXPECT_EQ(call(effSetSampleRate, 0, 0, nullptr, 48000.5f), 0);
    EXPECT_FALSE(probe->prepared);
    call(effMainsChanged, 0, 1);
    EXPECT_EQ(call(effSetSampleRate, 0, 0, nullptr, 48000.5f), 0);
    call(effMainsChanged, 0, 1);
    EXPECT_EQ(call(effSetBlockSize, 0, 512), 0);
    call(effMainsChanged, 0, 1);
    EXPECT_EQ(probe->prepares, (std::vector<HostProbe::Prepare>{
                                   {128, 44100.0}, {128, 48000.5}, {128, 48000.5}, {512, 48000.5}}))
        << "the same rate again still prepares again";
    call(effSetBlockSize, 0, static_cast<VstIntPtr>(-3));
    EXPECT_EQ(probe->blockSize, -3) << "stored as the host sent it";
}

TEST_F(DispatcherUnit, ResumeLeavesAPendingStateChangeForTheNextBlock) {
    // A resume resets the effect but must not consume this flag, or a change made while the effect
    // was off would be lost to the code that reads it later.
    probe->stateChanged.store(true);
    call(effMainsChanged, 0, 1);
    EXPECT_TRUE(probe->stateChanged.load());
}

TEST_F(DispatcherUnit, AFailingPrepareLeavesTheEffectUnpreparedButUsable) {
    EventList list;
    list.addMidi(0, 0x90, 1, 1);
    call(effProcessEvents, 0, 0, list.list());
    probe->throwInPrepare = true;
    EXPECT_EQ(call(effMainsChanged, 0, 1), 0);
    EXPECT_FALSE(probe->prepared);
    // The reset comes after the preparation, so a throwing prepare skips it. Names and chunks do
    // not depend on being prepared and still answer.
    EXPECT_EQ(probe->resets, 0);
    EXPECT_EQ(text(effGetParamName, kLevel), "Level");
    void* data = nullptr;
    EXPECT_GT(call(effGetChunk, 0, 0, &data), 0);

    probe->throwInPrepare = false;
    call(effMainsChanged, 0, 1);
    EXPECT_TRUE(probe->prepared);
    // The failed attempt threw before it was recorded, so this one entry belongs to the retry. It
    // also shows that a failure does not block later resumes.
    EXPECT_EQ(probe->prepares.size(), 1u);
    EXPECT_EQ(probe->midiInCount, 0);
}

// --- nothing thrown reaches the host ----------------------------------------------

TEST_F(DispatcherUnit, ThrowingHooksAnswerNeutrallyAndNeverEscape) {
    std::string typed = "0.5";
    // The chunk is taken while no hook throws, so it is valid and later load failures can come
    // only from the hooks. It is copied because the returned address points into memory that the
    // effect owns and may replace at a later request.
    const std::vector<std::uint8_t> chunk = [&] {
        void* data = nullptr;
        const VstIntPtr size = call(effGetChunk, 0, 0, &data);
        return std::vector<std::uint8_t>(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
    }();

    probe->throwInReset = true;
    EXPECT_EQ(call(effMainsChanged, 0, 1), 0);
    probe->throwInReset = false;

    probe->throwInParameterChanged = true;
    // setParameter returns nothing to check; the test fails here if the exception gets out.
    e->setParameter(e, kLevel, 0.25f);
    EXPECT_EQ(call(effString2Parameter, kLevel, 0, typed.data()), 0);
    EXPECT_EQ(call(effSetChunk, 0, static_cast<VstIntPtr>(chunk.size()), const_cast<std::uint8_t*>(chunk.data())), 0);
    EXPECT_FALSE(probe->stateChanged.load()) << "a chunk that failed half way asks for no reset";
    probe->throwInParameterChanged = false;

    probe->throwInExtraState = true;
    // A recognisable non-null value, never dereferenced. Starting from null could not tell a
    // pointer left alone from one overwritten with null.
    void* data = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(call(effGetChunk, 0, 0, &data), 0);
    EXPECT_EQ(data, reinterpret_cast<void*>(0x1234)) << "no address is handed out for a failed chunk";
    EXPECT_EQ(call(effSetChunk, 0, static_cast<VstIntPtr>(chunk.size()), const_cast<std::uint8_t*>(chunk.data())), 0);
    probe->throwInExtraState = false;

    probe->throwInFormat = true;
    EXPECT_EQ(text(effGetParamDisplay, kLevel), "") << "the host still reads a terminated text";
    probe->throwInFormat = false;

    EXPECT_EQ(text(effGetParamDisplay, kLevel), "0.00");
    EXPECT_GT(call(effGetChunk, 0, 0, &data), 0) << "the effect still works";
}

TEST_F(DispatcherUnit, OutOfMemoryOnTheTextPathAnswersZeroAndAnEmptyText) {
    probe->display = std::string(90, 'd');  // long enough to need the heap
    char buffer[64];
    bool succeeded = false;
    // Each round makes a later allocation fail, until a round passes in which none did, so the
    // failure points need not be known in advance. The limit of 50 ends the loop if that never
    // happens.
    for (long k = 0; k < 50 && !succeeded; ++k) {
        std::memset(buffer, kSentinel, sizeof buffer);
        failing_allocator::failAt(k);
        const VstIntPtr answer = call(effGetParamDisplay, kLevel, 0, buffer);
        // Read before disarming, and kept because it decides which outcome is right. The answer is
        // 0 with or without a failure, so the buffer has to tell the two apart: empty after a
        // failure, else the 90 characters cut to 31.
        const bool fired = failing_allocator::fired();
        failing_allocator::disarm();
        EXPECT_EQ(answer, 0);
        if (fired)
            EXPECT_EQ(buffer[0], '\0') << "allocation " << k;
        else
            succeeded = std::string(buffer) == std::string(31, 'd');
    }
    EXPECT_TRUE(succeeded);
}

TEST_F(DispatcherUnit, OutOfMemoryOnTheChunkPathAnswersZeroAndChangesNothing) {
    e->setParameter(e, kLevel, 0.75f);
    bool succeeded = false;
    for (long k = 0; k < 50 && !succeeded; ++k) {
        // Dropping the buffers makes each round a first request that has to allocate again; a
        // reused buffer would hide failure points. The live count is taken afterwards, so it is
        // the level to which a failed request must return.
        probe->chunkBuffers.clear();
        const long live = failing_allocator::liveAllocations();
        void* data = nullptr;
        failing_allocator::failAt(k);
        const VstIntPtr size = call(effGetChunk, 0, 0, &data);
        const bool fired = failing_allocator::fired();
        failing_allocator::disarm();
        if (fired) {
            EXPECT_EQ(size, 0) << "allocation " << k;
            EXPECT_EQ(data, nullptr) << "allocation " << k;
            EXPECT_EQ(probe->chunkBuffers.mine(), nullptr) << "allocation " << k;
            EXPECT_EQ(failing_allocator::liveAllocations(), live) << "allocation " << k;
        } else {
            EXPECT_GT(size, 0);
            succeeded = true;
        }
    }
    EXPECT_TRUE(succeeded);
}

TEST_F(DispatcherUnit, ChunkRequestsWithoutAPlaceOrWithANegativeCountDoNothing) {
    EXPECT_EQ(call(effGetChunk, 0, 0, nullptr), 0);
    EXPECT_EQ(probe->chunkBuffers.mine(), nullptr) << "no chunk is built without a place for its address";
    void* data = nullptr;
    const VstIntPtr size = call(effGetChunk, 0, 0, &data);
    const std::vector<std::uint8_t> chunk(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
    // The saved chunk holds the earlier level, so if either call below loaded it, the value would
    // no longer be 0.75.
    e->setParameter(e, kLevel, 0.75f);
    EXPECT_EQ(call(effSetChunk, 0, -static_cast<VstIntPtr>(chunk.size()), const_cast<std::uint8_t*>(chunk.data())), 0);
    // The most negative value has no positive counterpart, so a size check that negates its input
    // would overflow here, unlike with the ordinary negative count above.
    EXPECT_EQ(call(effSetChunk, 0, VstIntPtr{INTPTR_MIN}, const_cast<std::uint8_t*>(chunk.data())), 0);
    EXPECT_EQ(e->getParameter(e, kLevel), 0.75f);
    EXPECT_FALSE(probe->stateChanged.load());
}

}  // namespace
