// Preset files to and from a loaded plug-in, the way DAWs exchange them: the
// chunk kinds for plug-ins that keep their state in a chunk, parameter values
// for the others.
#pragma once

#include <iosfwd>
#include <string>

#include "tools/vst/preset_file.h"

namespace hosttool {

class Plugin;

// The current program (bank false) or all programs (bank true).
PresetFile capturePreset(Plugin& plugin, bool bank);

// Throws HostError(File) when the preset belongs to another plug-in or does
// not fit this one. Anything doubtful that still loads is told on `warnings`.
void applyPreset(Plugin& plugin, const PresetFile& preset, std::ostream& warnings);

// By extension: .fxb a bank, else a program.
void savePreset(Plugin& plugin, const std::string& path);
void loadPreset(Plugin& plugin, const std::string& path, std::ostream& warnings);

std::string fourCCText(std::int32_t id);

}  // namespace hosttool
