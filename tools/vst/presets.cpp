/*
 * Moves state between a running plug-in and a PresetFile. Saving captures the plug-in into a
 * record, encodes it and writes the file; loading reads, decodes and applies in that order.
 * Whether the plug-in uses chunks decides the form when saving, while the preset's kind decides it
 * when loading. Parameters and names are reached through the plug-in's current program, so work on
 * a bank of values selects each program in turn and selects a suitable one again at the end.
 */
#include "tools/vst/presets.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "tools/core/host_error.h"
#include "tools/core/text.h"
#include "tools/vst/plugin_library.h"
#include "vst2/vst2.h"

namespace hosttool {

namespace {

// A chunk larger than this is a wrong answer, not a state.
constexpr VstIntPtr kMaxChunkBytes = VstIntPtr{1} << 28;

std::vector<std::uint8_t> pluginChunk(Plugin& plugin, bool bank) {
    void* data = nullptr;
    // Index 0 asks for the bank, 1 for the current program.
    const VstIntPtr size = plugin.dispatch(effGetChunk, bank ? 0 : 1, 0, &data);
    if (data == nullptr || size <= 0)
        fail(ExitCode::Failure, "the plug-in gave no state chunk to save");
    if (size > kMaxChunkBytes)
        fail(ExitCode::Failure, "the plug-in's state chunk claims " + std::to_string(size) + " bytes");
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Copied at once, because the memory stays the plug-in's and need not survive further calls.
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

// Reads whichever program is selected, so a caller that wants another must call setProgram first.
PresetProgram currentValues(Plugin& plugin) {
    PresetProgram program;
    program.name = plugin.text(effGetProgramName);
    for (int i = 0; i < plugin.numParams(); ++i) program.values.push_back(plugin.parameter(i));
    return program;
}

void setProgramName(Plugin& plugin, const std::string& name) {
    char text[kVstMaxProgNameLen + 1] = {};
    // copy() adds no terminator; the zeroed array, one char longer than the limit, supplies it
    // even for a name that is cut.
    name.copy(text, kVstMaxProgNameLen);
    plugin.dispatch(effSetProgramName, 0, 0, text);
}

// Values from a file: only finite ones reach the plug-in.
void applyValues(Plugin& plugin, const PresetProgram& program, std::ostream& warnings) {
    if (static_cast<int>(program.values.size()) != plugin.numParams())
        warnings << "warning: the preset holds " << program.values.size() << " parameter values, the plug-in has "
                 << plugin.numParams() << "; the common ones are loaded\n";
    // With 10 values for 8 parameters the first 8 are set; with 6 values the last 2 parameters
    // keep what they had.
    const int n = std::min(static_cast<int>(program.values.size()), plugin.numParams());
    int skipped = 0;
    for (int i = 0; i < n; ++i) {
        const float v = program.values[static_cast<std::size_t>(i)];
        // Tested before the clamp, which would let a NaN through and turn an infinity into 0 or 1.
        if (!std::isfinite(v)) {
            ++skipped;
            continue;
        }
        plugin.setParameter(i, std::clamp(v, 0.0f, 1.0f));
    }
    if (skipped > 0) warnings << "warning: " << skipped << " values of the preset are not numbers and were left out\n";
    setProgramName(plugin, program.name);
}

void applyChunk(Plugin& plugin, const PresetFile& preset, std::ostream& warnings) {
    if (!plugin.usesChunks())
        fail(ExitCode::File, "the preset holds a state chunk, but the plug-in keeps no state chunks");
    // effSetChunk takes a writable pointer, so the plug-in gets a copy and the const preset stays
    // as it was.
    std::vector<std::uint8_t> chunk = preset.chunk;
    // The begin and end calls bracket the change of a single program; a bank chunk goes without
    // them.
    if (!preset.isBank()) plugin.dispatch(effBeginSetProgram);
    const VstIntPtr accepted = plugin.dispatch(effSetChunk, preset.isBank() ? 0 : 1,
                                               static_cast<VstIntPtr>(chunk.size()), chunk.data());
    if (!preset.isBank()) {
        plugin.dispatch(effEndSetProgram);
        // The name is stored outside the chunk in the file. Sending it last keeps a name restored
        // from the chunk from replacing it.
        setProgramName(plugin, preset.program.name);
    }
    // Many plug-ins answer 0 even when they took the chunk, so this is no error.
    if (accepted == 0) warnings << "warning: the plug-in answered 0 to the preset's state (it may have refused it)\n";
}

// The case is ignored, so "A.FXB" is a bank too.
bool isBankPath(const std::string& path) { return endsWith(lowered(path), ".fxb"); }

}  // namespace

// Gives the four characters when all are printable, so 0x41424344 becomes "ABCD". One unprintable
// byte turns the whole id into hex: 1 becomes "0x00000001".
std::string fourCCText(std::int32_t id) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((static_cast<std::uint32_t>(id) >> shift) & 0xff);
        if (!std::isprint(static_cast<unsigned char>(c))) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08x", static_cast<unsigned>(id));
            return hex;
        }
        text += c;
    }
    return text;
}

PresetFile capturePreset(Plugin& plugin, bool bank) {
    AEffect* e = plugin.effect();
    PresetFile p;
    p.pluginId = e->uniqueID;
    p.pluginVersion = e->version;
    p.numParams = plugin.numParams();
    p.numPrograms = plugin.numPrograms();
    if (!bank) {
        p.kind = plugin.usesChunks() ? PresetFile::Kind::ProgramChunk : PresetFile::Kind::ProgramValues;
        p.program = currentValues(plugin);
        if (plugin.usesChunks()) {
            // currentValues was called for the name; the values are dropped because the chunk
            // carries the state.
            p.program.values.clear();
            p.chunk = pluginChunk(plugin, false);
        }
        return p;
    }
    // Version 2 is the bank layout with room for the current program.
    p.formatVersion = 2;
    // Asked before the loop below, which changes the selection.
    p.currentProgram = static_cast<std::int32_t>(plugin.dispatch(effGetProgram));
    if (plugin.usesChunks()) {
        p.kind = PresetFile::Kind::BankChunk;
        p.chunk = pluginChunk(plugin, true);
        return p;
    }
    p.kind = PresetFile::Kind::BankValues;
    for (int i = 0; i < plugin.numPrograms(); ++i) {
        plugin.setProgram(i);
        p.programs.push_back(currentValues(plugin));
    }
    // Puts the user's program back after the walk, unless the plug-in's answer was no valid index.
    if (p.currentProgram >= 0 && p.currentProgram < plugin.numPrograms()) plugin.setProgram(p.currentProgram);
    p.numPrograms = static_cast<std::int32_t>(p.programs.size());
    return p;
}

void applyPreset(Plugin& plugin, const PresetFile& preset, std::ostream& warnings) {
    const AEffect* e = plugin.effect();
    // Only the id must match; the version is not compared.
    if (preset.pluginId != e->uniqueID)
        fail(ExitCode::File, "the preset is for the plug-in '" + fourCCText(preset.pluginId) + "', this one is '" +
                                 fourCCText(e->uniqueID) + "'");
    if (preset.hasChunk()) {
        applyChunk(plugin, preset, warnings);
        return;
    }
    if (preset.kind == PresetFile::Kind::ProgramValues) {
        applyValues(plugin, preset.program, warnings);
        return;
    }
    // Kept as the fallback selection, since the loop leaves the last loaded program selected.
    const int original = static_cast<int>(plugin.dispatch(effGetProgram));
    const int n = std::min(static_cast<int>(preset.programs.size()), plugin.numPrograms());
    if (static_cast<int>(preset.programs.size()) != plugin.numPrograms())
        warnings << "warning: the bank holds " << preset.programs.size() << " programs, the plug-in has "
                 << plugin.numPrograms() << "\n";
    for (int i = 0; i < n; ++i) {
        plugin.setProgram(i);
        applyValues(plugin, preset.programs[static_cast<std::size_t>(i)], warnings);
    }
    // The bank's choice counts only if that program was loaded. With 4 programs in the bank, 2 in
    // the plug-in and currentProgram 3, n is 2 and the original selection is used.
    const int current = preset.currentProgram >= 0 && preset.currentProgram < n ? preset.currentProgram : original;
    if (current >= 0 && current < plugin.numPrograms()) plugin.setProgram(current);
}

void savePreset(Plugin& plugin, const std::string& path) {
    // Capture and encoding finish before the file is opened, so a plug-in that gives no chunk
    // leaves an existing preset untouched.
    writeFileBytes(path, encodePreset(capturePreset(plugin, isBankPath(path))), "preset");
}

void loadPreset(Plugin& plugin, const std::string& path, std::ostream& warnings) {
    // Kept outside the try block because its messages already name the path; errors from decoding
    // and applying get it added below, with their exit code preserved.
    const std::vector<std::uint8_t> bytes = readFileBytes(path, "preset", kMaxPresetBytes);
    try {
        applyPreset(plugin, decodePreset(bytes), warnings);
    } catch (const HostError& error) {
        fail(error.code(), "preset '" + path + "': " + error.what());
    }
}

}  // namespace hosttool
