// A plug-in as the tool's one core drives it, whatever its format: its
// parameters found by name and set in its own units, its programs and
// presets where the format has them (a clear refusal where not), a block of
// audio with the tool's own transport record, and its description for
// --info. Each format's adapter is the only place that knows its records.
#pragma once

#include <iosfwd>
#include <string>

#include "tools/core/assignment.h"
#include "tools/core/plugin_description.h"
#include "tools/core/schedule.h"
#include "tools/core/transport.h"

namespace hosttool {

class HostedPlugin {
public:
    virtual ~HostedPlugin() = default;

    // A name or index and a value, resolved once into the parameter and the
    // value the format sets. Throws HostError(Usage) for what the plug-in
    // does not have or take; a value past the range's end is described in
    // `outOfRange` (when given) and the nearest used.
    virtual ResolvedChange resolve(const Assignment& assignment, std::string* outOfRange) = 0;
    virtual void set(const ResolvedChange& change) = 0;
    // --program N: a program, or a preset by number.
    virtual void selectProgram(int number) = 0;
    // --load and --save: a preset file, or a refusal naming what the format
    // offers instead. checkSave refuses before anything is rendered.
    virtual void loadPreset(const std::string& path, std::ostream& warnings) = 0;
    virtual void checkSave(const std::string& path) const = 0;
    virtual void savePreset(const std::string& path) = 0;

    // What --info prints; the plug-in keeps its state.
    virtual PluginDescription description() = 0;

    // Refuses a plug-in that cannot render, before anything is scheduled.
    virtual void checkRenderable() const = 0;
    virtual void startRendering() = 0;
    virtual void stopRendering() = 0;
    // One block: `sources` (one or two) input channels in, stereo out.
    virtual void process(float* const* source, int sources, float* const* stereo, int frames,
                         const TransportState& time) = 0;
};

}  // namespace hosttool
