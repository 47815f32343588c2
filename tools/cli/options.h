// The command line, parsed and checked without looking at the plug-in.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/core/assignment.h"
#include "tools/core/audio_file.h"
#include "tools/core/position.h"

namespace hosttool {

// --program, --load and --set, applied in the order given before the render.
struct SetupStep {
    enum class Kind { Program, Load, Set };
    Kind kind = Kind::Set;
    int program = 0;
    std::string path;
    Assignment assignment;
};

struct TempoChange {
    Position at;
    double bpm = 120.0;
};

struct TransportChange {
    Position at;
    bool playing = true;
};

struct Cycle {
    Position start;
    Position end;
};

struct Options {
    std::string pluginPath;
    std::string inputPath;  // empty: the built-in phrase
    std::vector<std::string> outputPaths;
    std::vector<std::string> inputCopyPaths;
    std::string savePath;
    bool info = false;
    bool json = false;
    bool quiet = false;
    bool verbose = false;
    bool strict = false;    // an out-of-range value is an error, not a warning
    bool noClobber = false;  // refuse to replace an existing output file
    std::string outputType;  // the audio format by name; empty: by extension
    double watchdogSeconds = 60.0;
    bool help = false;
    bool version = false;
    std::optional<double> sampleRate;
    int blockSize = 512;
    double tempo = 120.0;
    int timeSigNumerator = 4;
    int timeSigDenominator = 4;
    bool startsPlaying = true;
    std::vector<TempoChange> tempoChanges;
    std::vector<TransportChange> transportChanges;
    std::optional<Cycle> cycle;
    Position tail{Position::Unit::Seconds, 0.0};
    SampleFormat sampleFormat = SampleFormat::Automatic;
    std::vector<SetupStep> setup;
    std::vector<TimedAssignment> automation;

    double barQuarters() const { return timeSigNumerator * 4.0 / timeSigDenominator; }
};

// `args` excludes the program name. Throws HostError(Usage) with a message
// that names the offending argument.
Options parseOptions(const std::vector<std::string>& args);

// Throws HostError(Usage) when the text is not "Name=Value".
Assignment parseAssignment(const std::string& text);

const char* usageText();

}  // namespace hosttool
