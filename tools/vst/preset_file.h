// VST 2.4 preset files as hosts exchange them: a program (.fxp) or a bank
// (.fxb), each holding either parameter values or the plug-in's opaque state
// chunk. Every number is big-endian; every file starts with 'CcnK' and the
// byte count of the rest.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hosttool {

struct PresetProgram {
    std::string name;           // up to 27 characters
    std::vector<float> values;  // normalised, one per parameter
};

struct PresetFile {
    enum class Kind {
        ProgramValues,  // 'FxCk'
        ProgramChunk,   // 'FPCh'
        BankValues,     // 'FxBk'
        BankChunk,      // 'FBCh'
    };
    Kind kind = Kind::ProgramChunk;
    std::int32_t formatVersion = 1;  // banks of version 2 carry currentProgram
    std::int32_t pluginId = 0;
    std::int32_t pluginVersion = 0;
    std::int32_t numParams = 0;    // programs: the plug-in's parameter count
    std::int32_t numPrograms = 0;  // banks
    std::int32_t currentProgram = -1;
    PresetProgram program;                // program kinds: name, and values for ProgramValues
    std::vector<PresetProgram> programs;  // BankValues
    std::vector<std::uint8_t> chunk;      // the chunk kinds

    bool isBank() const { return kind == Kind::BankValues || kind == Kind::BankChunk; }
    bool hasChunk() const { return kind == Kind::ProgramChunk || kind == Kind::BankChunk; }
};

std::vector<std::uint8_t> encodePreset(const PresetFile& preset);

// Throws HostError(File) saying what is wrong with the bytes.
PresetFile decodePreset(const std::vector<std::uint8_t>& bytes);

std::vector<std::uint8_t> readFileBytes(const std::string& path, const std::string& what,
                                        std::size_t limit = SIZE_MAX);

// The largest preset file read (a bank's chunks may hold a plug-in's samples).
constexpr std::size_t kMaxPresetBytes = std::size_t{256} << 20;
void writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes, const std::string& what);

}  // namespace hosttool
