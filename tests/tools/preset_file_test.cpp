// Preset files: the bytes of each kind, what a damaged file is told as, and
// round trips through the probe plug-in (bytes identical, values restored).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <functional>

#include "tools/core/host_error.h"
#include "tools/host_run.h"
#include "tools/vst/preset_file.h"

using hosttool::decodePreset;
using hosttool::encodePreset;
using hosttool::PresetFile;
using namespace hosttest;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes readFileBytes(const std::string& path) { return hosttool::readFileBytes(path, "preset"); }
void writeFileBytes(const std::string& path, const Bytes& bytes) { hosttool::writeFileBytes(path, bytes, "preset"); }

void append(Bytes& b, std::initializer_list<std::uint8_t> more) { b.insert(b.end(), more); }
void appendText(Bytes& b, const char* text) { b.insert(b.end(), text, text + std::strlen(text)); }
void appendZeros(Bytes& b, std::size_t n) { b.insert(b.end(), n, 0); }
// The name field is a fixed 28 bytes, filled up with zeros: "Init" takes 4 and is followed by 24.
// The name may have at most 28 characters, as a longer one would wrap the unsigned subtraction
// round to a huge count.
void appendName(Bytes& b, const char* name) {
    appendText(b, name);
    appendZeros(b, 28 - std::strlen(name));
}

// The baseline for several tests, which change a field of this copy or damage its encoding. It
// encodes to 63 bytes: 60 of header and the 3 of the chunk. Byte offsets used further down, such
// as 28 for the name and 59 for the end of the chunk length, count on this layout.
PresetFile programChunk() {
    PresetFile p;
    p.kind = PresetFile::Kind::ProgramChunk;
    p.pluginId = 0x50726231;  // 'Prb1'
    p.pluginVersion = 3;
    p.numParams = 4;
    p.program.name = "Init";
    p.chunk = {0xde, 0xad, 0xbe};
    return p;
}

// Each program holds a single value, and the expected records accordingly state a parameter count
// of 1, though numParams is not set here.
PresetFile bankValues() {
    PresetFile p;
    p.kind = PresetFile::Kind::BankValues;
    p.formatVersion = 2;
    p.pluginId = 0x50726231;
    p.pluginVersion = 3;
    p.currentProgram = 1;
    p.programs = {{"A", {0.5f}}, {"B", {1.0f}}};
    p.numPrograms = 2;
    return p;
}

TEST(PresetBytes, AProgramChunkIsLaidOutBigEndianAfterCcnK) {
    Bytes want;
    appendText(want, "CcnK");
    append(want, {0, 0, 0, 55});  // 52 + 3 chunk bytes follow the count
    appendText(want, "FPCh");
    append(want, {0, 0, 0, 1});
    appendText(want, "Prb1");
    append(want, {0, 0, 0, 3, 0, 0, 0, 4});
    appendName(want, "Init");
    append(want, {0, 0, 0, 3, 0xde, 0xad, 0xbe});
    EXPECT_EQ(encodePreset(programChunk()), want);
}

TEST(PresetBytes, AValuesBankHoldsOneFullProgramRecordPerProgram) {
    Bytes want;
    appendText(want, "CcnK");
    // 1 * 256 + 12 = 268 = 148 + 2 * 60. The 148 are six 4-byte fields and the 124 zeros; the 60
    // are a 56-byte program header and one 4-byte float.
    append(want, {0, 0, 1, 12});  // 148 header bytes and two programs of 60 follow
    appendText(want, "FxBk");
    append(want, {0, 0, 0, 2});
    appendText(want, "Prb1");
    append(want, {0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1});  // version, programs, current
    appendZeros(want, 124);
    // The values are given as IEEE 754 bits, 0.5f and 1.0f, so the expectation does not depend on
    // the encoder's own float conversion. Both have zeros in their low 16 bits, so only the upper
    // two bytes are shifted out below.
    for (const auto& [name, bits] : {std::pair{"A", 0x3f000000u}, std::pair{"B", 0x3f800000u}}) {
        appendText(want, "CcnK");
        append(want, {0, 0, 0, 52});
        appendText(want, "FxCk");
        append(want, {0, 0, 0, 1});
        appendText(want, "Prb1");
        append(want, {0, 0, 0, 3, 0, 0, 0, 1});
        appendName(want, name);
        append(want, {static_cast<std::uint8_t>(bits >> 24), static_cast<std::uint8_t>(bits >> 16), 0, 0});
    }
    EXPECT_EQ(encodePreset(bankValues()), want);
}

TEST(PresetBytes, EveryKindDecodesToWhatWasEncoded) {
    PresetFile values;
    values.kind = PresetFile::Kind::ProgramValues;
    values.pluginId = 7;
    values.numParams = 3;
    values.program = {"twenty-seven characters lo", {0.0f, 0.25f, 1.0f}};
    PresetFile bankChunk = programChunk();
    bankChunk.kind = PresetFile::Kind::BankChunk;
    // Format 1 covers the bank without a current program; bankValues() covers format 2, which has
    // one.
    bankChunk.formatVersion = 1;
    bankChunk.numPrograms = 3;
    for (const PresetFile& p : {programChunk(), bankValues(), values, bankChunk}) {
        const PresetFile back = decodePreset(encodePreset(p));
        EXPECT_EQ(back.kind, p.kind);
        EXPECT_EQ(back.pluginId, p.pluginId);
        EXPECT_EQ(back.pluginVersion, p.pluginVersion);
        EXPECT_EQ(back.chunk, p.chunk);
        // The bank made from programChunk() still carries the name "Init", but a bank has no field
        // for it, so names are compared for single programs only.
        if (!p.isBank()) {
            EXPECT_EQ(back.program.name, p.program.name);
        }
        EXPECT_EQ(back.program.values, p.program.values);
        // Stops here on a mismatch, because the loop indexes back.programs by the size of
        // p.programs.
        ASSERT_EQ(back.programs.size(), p.programs.size());
        for (std::size_t i = 0; i < p.programs.size(); ++i) {
            EXPECT_EQ(back.programs[i].name, p.programs[i].name);
            EXPECT_EQ(back.programs[i].values, p.programs[i].values);
        }
        if (p.isBank()) {
            // -1 stands for "not stated in the file": the format 2 bank gives back 1, the format 1
            // bank -1.
            EXPECT_EQ(back.currentProgram, p.formatVersion >= 2 ? p.currentProgram : -1);
        }
        // Comparing whole encodings also covers header fields that are not compared one by one
        // above, such as the program count.
        EXPECT_EQ(encodePreset(back), encodePreset(p));
    }
}

TEST(PresetBytes, ALongNameIsCutToFitItsFieldWithATerminator) {
    PresetFile p = programChunk();
    p.program.name = std::string(40, 'n');
    const Bytes bytes = encodePreset(p);
    // The name starts at offset 28 and is 28 bytes long, so byte 55 is its last and has to stay
    // the terminator; 27 of the 40 characters remain.
    EXPECT_EQ(bytes[28 + 27], 0);
    EXPECT_EQ(decodePreset(bytes).program.name, std::string(27, 'n'));
}

// One row of the table: damage edits a valid encoding in place, and message is a part of the error
// text to expect, not the whole of it.
struct Damage {
    const char* name;
    std::function<void(Bytes&)> damage;
    const char* message;
};

// Lets GoogleTest print a failing row by its name. It has to stay in the namespace of Damage,
// where argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& os, const Damage& d) { return os << d.name; }

class DamagedPreset : public ::testing::TestWithParam<Damage> {};

// Only a HostError counts as a refusal; an exception of another type leaves the body and fails the
// test.
TEST_P(DamagedPreset, IsRefusedAsAFileError) {
    Bytes bytes = encodePreset(programChunk());
    GetParam().damage(bytes);
    try {
        decodePreset(bytes);
        FAIL() << "accepted";
    } catch (const hosttool::HostError& e) {
        EXPECT_EQ(e.code(), hosttool::ExitCode::File);
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
}

// The offsets are those of programChunk()'s encoding. Byte 7 is the low byte of the count, byte 8
// the first letter of "FPCh", byte 24 the top byte of the parameter count (0xff makes it negative
// as a signed number) and byte 59 the low byte of the chunk length, which then asks for 9 bytes
// where 3 are left. Cutting to 40 bytes leaves the count at 55 with only 32 behind it.
INSTANTIATE_TEST_SUITE_P(
    Table, DamagedPreset,
    ::testing::Values(
        Damage{"Empty", [](Bytes& b) { b.clear(); }, "ends inside the file magic"},
        Damage{"NotCcnK", [](Bytes& b) { b[0] = 'X'; }, "does not start with 'CcnK'"},
        Damage{"CountBeyondTheFile", [](Bytes& b) { b[7] = 200; }, "claims 200 bytes"},
        Damage{"Truncated", [](Bytes& b) { b.resize(40); }, "claims 55 bytes"},
        Damage{"ChunkLongerThanTheRecord", [](Bytes& b) { b[59] = 9; }, "ends inside the state chunk"},
        Damage{"UnknownKind", [](Bytes& b) { b[8] = 'Q'; }, "neither a program"},
        Damage{"NegativeParameterCount", [](Bytes& b) { b[24] = 0xff; }, "cannot be right"}),
    [](const auto& info) { return std::string(info.param.name); });

// The parameter is the probe's mode. With "values" the probe does not set its program-chunk flag,
// so the host has to save parameter values instead of a chunk.
class PresetRoundTrip : public ::testing::TestWithParam<const char*> {};

// Save, load into a new instance, save again: the files are identical and
// the plug-in got its own state back.
TEST_P(PresetRoundTrip, ThroughThePlugInGivesTheSameBytesAndValues) {
    const std::string mode = GetParam();
    TempFolder folder;
    for (const char* extension : {".fxp", ".fxb"}) {
        SCOPED_TRACE(extension);
        const std::string first = folder.path(std::string("first") + extension);
        const std::string second = folder.path(std::string("second") + extension);
        ASSERT_EQ(runProbe(folder, {"--program", "1", "--set", "Level=-15", "--set", "Mode=Hot", "--save", first},
                           nullptr, mode)
                      .code,
                  0);
        ProbeLog log;
        // Only this run fills the log, so a setchunk line in it comes from loading the file.
        const HostRun load = runProbe(folder, {"--load", first, "--save", second}, &log, mode);
        ASSERT_EQ(load.code, 0) << load.err;
        EXPECT_EQ(readFileBytes(first), readFileBytes(second));
        const PresetFile preset = decodePreset(readFileBytes(first));
        EXPECT_EQ(preset.pluginId, 0x50726231);
        // This is the version in the probe's effect record, not the 7 it answers to
        // effGetVendorVersion.
        EXPECT_EQ(preset.pluginVersion, 3);
        const bool bank = std::string(extension) == ".fxb";
        if (mode == "values") {
            EXPECT_EQ(preset.kind, bank ? PresetFile::Kind::BankValues : PresetFile::Kind::ProgramValues);
            const auto& values = bank ? preset.programs.at(1).values : preset.program.values;
            // Program 1 starts as 0.75, 0.5, 0.5, 0.5. Level=-15 parses to (-15 + 60) / 60 = 0.75,
            // which it already was, and Mode=Hot, the last of three labels, to 2 / 2 = 1.
            EXPECT_EQ(values, (std::vector<float>{0.75f, 1.0f, 0.5f, 0.5f}));
            EXPECT_EQ(bank ? preset.programs.at(1).name : preset.program.name, "Warm Room");
            if (bank) {
                EXPECT_EQ(preset.currentProgram, 1);
            }
        } else {
            EXPECT_EQ(preset.kind, bank ? PresetFile::Kind::BankChunk : PresetFile::Kind::ProgramChunk);
            // The plug-in was handed its chunk unchanged, as a program or a bank.
            const auto set = log.linesStartingWith("setchunk");
            ASSERT_EQ(set.size(), 1u);
            std::string hex;
            for (std::uint8_t byte : preset.chunk) {
                char b[4];
                std::snprintf(b, sizeof b, "%02x", byte);
                hex += b;
            }
            // The probe logs 1 for a program and 0 for a bank, then the size and the bytes in hex.
            // A program chunk is 6 + 44 = 50 bytes, a bank chunk 6 + 3 * 44 = 138.
            EXPECT_EQ(set[0], std::string("setchunk ") + (bank ? "0 " : "1 ") + std::to_string(preset.chunk.size()) +
                                  " " + hex);
        }
        // A third run without --set, so the values shown can only have come from the file: -60 +
        // 60 * 0.75 = -15.
        const HostRun info = runProbe(folder, {"--load", first, "--info"}, nullptr, mode);
        EXPECT_NE(info.out.find("Level = -15.0 dB"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("Mode = Hot"), std::string::npos);
    }
}

// The generator names any non-empty mode ParameterValues, so adding another mode needs a name of
// its own here; GoogleTest does not accept duplicates.
INSTANTIATE_TEST_SUITE_P(Kinds, PresetRoundTrip, ::testing::Values("", "values"),
                         [](const auto& info) { return std::string(*info.param ? "ParameterValues" : "Chunks"); });

TEST(PresetLoading, APresetOfAnotherPlugInIsRefused) {
    TempFolder folder;
    PresetFile p = programChunk();
    p.pluginId = 0x54713773;  // 'Tq7s'
    writeFileBytes(folder.path("other.fxp"), encodePreset(p));
    const HostRun run = runProbe(folder, {"--load", folder.path("other.fxp"), "--info"});
    EXPECT_EQ(run.code, 4);
    EXPECT_NE(run.err.find("is for the plug-in 'Tq7s', this one is 'Prb1'"), std::string::npos) << run.err;
}

TEST(PresetLoading, ValuesThatAreNotNumbersNeverReachThePlugIn) {
    TempFolder folder;
    PresetFile p;
    p.kind = PresetFile::Kind::ProgramValues;
    p.pluginId = 0x50726231;
    p.numParams = 4;
    // Two values are not finite and are counted in the warning; 2.0 is a number, merely out of
    // range, so it is not counted but must still arrive within 0 to 1.
    p.program = {"Odd", {std::nanf(""), 0.5f, INFINITY, 2.0f}};
    writeFileBytes(folder.path("odd.fxp"), encodePreset(p));
    ProbeLog log;
    const HostRun run = runProbe(folder, {"--load", folder.path("odd.fxp"), "--info"}, &log, "values");
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.err.find("2 values of the preset are not numbers"), std::string::npos) << run.err;
    // The probe logs a parameter as it was passed, before its own clamping, so this checks what
    // the host sent.
    for (const ParamRecord& param : log.allParams) {
        EXPECT_TRUE(std::isfinite(param.value));
        EXPECT_GE(param.value, 0.0f);
        EXPECT_LE(param.value, 1.0f);
    }
}

TEST(PresetLoading, AMissingOrDamagedFileExitsWithTheFileStatus) {
    TempFolder folder;
    EXPECT_EQ(runProbe(folder, {"--load", folder.path("none.fxp"), "--info"}).code, 4);
    // The magic is whole, but the count behind it breaks off after one of its four bytes.
    writeFileBytes(folder.path("short.fxb"), {'C', 'c', 'n', 'K', 0});
    const HostRun run = runProbe(folder, {"--load", folder.path("short.fxb"), "--info"});
    EXPECT_EQ(run.code, 4);
    EXPECT_NE(run.err.find("short.fxb"), std::string::npos) << run.err;
}

}  // namespace

namespace {

// A preset is looked at by its size before it is read: a 3 GB file (sparse,
// so nothing is written) is refused without being loaded.
TEST(PresetLoading, AHugeFileIsRefusedByItsSizeBeforeItIsRead) {
    TempFolder folder;
    const std::string path = folder.path("huge.fxp");
    // resize_file needs an existing file: the temporary stream creates an empty one, and the comma
    // expression then yields the path. The size is above 2^31, so it would not fit a signed 32-bit
    // integer either.
    std::filesystem::resize_file((std::ofstream(path), path), 3'000'000'000);
    const HostRun run = runProbe(folder, {"--load", path, "--info"});
    EXPECT_EQ(run.code, 4);
    // Compares the whole of stderr, so an additional warning would fail the test as well. The
    // limit is 256 MiB.
    EXPECT_EQ(run.err, "morrowvane-host: preset '" + path + "' is 3000000000 bytes; one is at most 268435456 bytes\n");
}

}  // namespace
