/*
 * Turns the command line into one run of the host and its exit code. A leading `validate` or
 * `soak` hands the remaining arguments to those commands; otherwise the options decide whether a
 * plug-in is described, rendered or has its preset saved. The sample rate is settled first,
 * because the tempo map, the transport and the plug-in all depend on it. Setup steps run before
 * info, rendering and saving, so each of these sees the plug-in as set up. Failures travel as
 * exceptions and become a message and a code in one place.
 */
#include "tools/tool.h"

#include <cmath>
#include <iomanip>
#include <new>
#include <ostream>
#include <sstream>

#include "tools/audio_file.h"
#include "tools/automation.h"
#include "tools/host_callback.h"
#include "tools/host_error.h"
#include "tools/options.h"
#include "tools/plugin_info.h"
#include "tools/plugin_library.h"
#include "tools/presets.h"
#include "tools/progress.h"
#include "tools/renderer.h"
#include "tools/test_phrase.h"
#include "tools/transport.h"
#include "tools/validate/soak.h"
#include "tools/validate/validate_command.h"

namespace hosttool {

namespace {

// Also the plug-in's rate when nothing is rendered and no rate is given.
constexpr double kPhraseSampleRate = 48000.0;

// The built-in phrase can be made at whatever rate is asked for; a file keeps its own, so --rate
// may then only repeat it.
Audio sourceAudio(const Options& o) {
    if (o.inputPath.empty()) return makeTestPhrase(o.sampleRate.value_or(kPhraseSampleRate), o.tempo);
    Audio audio = readAudioFile(o.inputPath);
    // This host does not resample: a different rate would detune the input.
    if (o.sampleRate && *o.sampleRate != audio.sampleRate) {
        std::ostringstream message;
        message << "input '" << o.inputPath << "' is at " << audio.sampleRate << " Hz; --rate " << *o.sampleRate
                << " would need resampling, which this host does not do";
        fail(ExitCode::Usage, message.str());
    }
    return audio;
}

// Positions become quarters here, not frames: frames need the tempo map, and the map is built from
// this very list.
std::vector<std::pair<double, double>> tempoChanges(const Options& o) {
    std::vector<std::pair<double, double>> changes;
    for (const TempoChange& c : o.tempoChanges) changes.emplace_back(c.at.quarters(o.barQuarters()), c.bpm);
    return changes;
}

// Needs the finished tempo map, since transport changes are placed by frame; the cycle stays in
// quarters.
TransportSettings transportSettings(const Options& o, const TempoMap& tempo) {
    TransportSettings s;
    s.timeSigNumerator = o.timeSigNumerator;
    s.timeSigDenominator = o.timeSigDenominator;
    s.startsPlaying = o.startsPlaying;
    for (const TransportChange& c : o.transportChanges)
        s.changes.emplace_back(frameOf(c.at, tempo, o.barQuarters()), c.playing);
    if (o.cycle) {
        s.cycle = {o.cycle->start.quarters(o.barQuarters()), o.cycle->end.quarters(o.barQuarters())};
        // Each wrap ends a block: a cycle under a frame would make every frame a block.
        const double frames = (s.cycle->second - s.cycle->first) * 60.0 * tempo.sampleRate() / tempo.fastestTempo();
        // Measured at the fastest tempo, where a quarter has the fewest frames: at 48000 Hz and
        // 120 bpm, 0.001 quarters are 0.001 * 60 * 48000 / 120 = 24 frames. The negated comparison
        // also turns away a length that is not a number.
        if (!(frames >= 1.0)) {
            std::ostringstream message;
            message << "--cycle " << describe(o.cycle->start) << " " << describe(o.cycle->end) << " spans "
                    << std::setprecision(3) << frames << " frames at " << std::setprecision(12)
                    << tempo.sampleRate() << " Hz and "
                    << tempo.fastestTempo() << " bpm; a cycle is at least one frame long";
            fail(ExitCode::Usage, message.str());
        }
    }
    return s;
}

// Steps run in the order they are listed, each on what the one before left: a Set after a Load
// changes the loaded preset, while a Load after a Set may replace the value.
void runSetup(Plugin& plugin, const Options& o, std::ostream& err) {
    for (const SetupStep& step : o.setup) {
        switch (step.kind) {
            case SetupStep::Kind::Program:
                // With 8 programs, 7 is the last number accepted.
                if (step.program >= plugin.numPrograms())
                    fail(ExitCode::Usage, "--program " + std::to_string(step.program) + ": the plug-in has " +
                                              std::to_string(plugin.numPrograms()) + " programs, counted from 0");
                plugin.setProgram(step.program);
                break;
            case SetupStep::Kind::Load:
                loadPreset(plugin, step.path, err);
                break;
            case SetupStep::Kind::Set: {
                // Resolved only when its turn comes, so the assignment is looked up in the plug-in
                // as the earlier steps left it.
                const ResolvedChange change = resolve(plugin, step.assignment);
                plugin.setParameter(change.index, change.value);
                break;
            }
        }
    }
}

// The input over the render's full length: the tail is silence.
Audio withTail(Audio audio, const Options& o, const TempoMap& tempo) {
    const std::int64_t inputFrames = audio.frames();
    std::int64_t tailFrames = 0;
    // Seconds need only the sample rate: 2 s at 48000 Hz are 96000 frames.
    if (o.tail.unit == Position::Unit::Seconds) {
        tailFrames = std::llround(o.tail.amount * audio.sampleRate);
    } else {
        // A musical tail is added in quarters and mapped back to frames, so that tempo changes
        // inside it count. At a steady 120 bpm and 48000 Hz, input ending at frame 96000 is at
        // quarter 4; 4 more quarters end at frame 192000, a tail of 96000 frames.
        const double end = tempo.quartersAt(inputFrames) + o.tail.quarters(o.barQuarters());
        tailFrames = tempo.frameAt(end) - inputFrames;
    }
    for (auto& channel : audio.channels) channel.resize(static_cast<std::size_t>(inputFrames + tailFrames), 0.0f);
    return audio;
}

Audio asStereo(const Audio& audio) {
    Audio stereo = audio;
    // push_back accepts an element of the same vector, even when it has to reallocate.
    if (stereo.channels.size() == 1) stereo.channels.push_back(stereo.channels[0]);
    return stereo;
}

// The order is deliberate: formats are checked first, the plug-in is opened and set up next, and
// files are written last, so a refused option leaves no output behind.
int runChecked(const Options& o, std::ostream& out, std::ostream& err, const Terminal& terminal) {
    Audio source;
    // Info needs no audio, so a missing input file does not stop it.
    if (!o.info && !o.outputPaths.empty()) source = sourceAudio(o);
    const double sampleRate = !o.outputPaths.empty() ? source.sampleRate : o.sampleRate.value_or(kPhraseSampleRate);
    // Output formats are checked before anything is rendered.
    for (const std::string& path : o.outputPaths) checkAudioFormat(path, sampleRate, o.sampleFormat);
    for (const std::string& path : o.inputCopyPaths) checkAudioFormat(path, sampleRate, o.sampleFormat);

    HostCallback host;
    // A VST plug-in can question its host while it is being created, so the host's answers are
    // filled in before the Plugin below exists.
    host.sampleRate = sampleRate;
    host.blockSize = o.blockSize;
    PluginLibrary library(o.pluginPath);
    host.pluginFolder = library.folder();
    const TempoMap tempo(sampleRate, o.tempo, tempoChanges(o));
    Transport transport(tempo, transportSettings(o, tempo));
    host.timeInfo = transport.timeInfo();

    // Locals are destroyed in reverse order, so the plug-in goes before the library it came from.
    Plugin plugin(library, HostCallback::callback());
    // Rate and block size are given after opening and while the plug-in is still suspended, as VST
    // expects; only a render switches it on.
    plugin.dispatch(effOpen);
    plugin.dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
    plugin.dispatch(effSetBlockSize, 0, o.blockSize);
    runSetup(plugin, o, err);

    // Info ends the run: nothing is rendered or saved after it.
    if (o.info) {
        const PluginInfo info = collectInfo(plugin, o.pluginPath);
        if (o.json) printInfoJson(info, out);
        else printInfoText(info, out);
        return 0;
    }

    if (!o.outputPaths.empty()) {
        // A plug-in can load and still be unable to render; both cases end here, before it is
        // switched on.
        if (plugin.numOutputs() < 1) fail(ExitCode::PluginLoad, "the plug-in has no audio outputs to render");
        if (!plugin.canProcess()) fail(ExitCode::PluginLoad, "the plug-in has no audio callback");
        const Audio input = withTail(source, o, tempo);
        const std::vector<ScheduledChange> changes = schedule(plugin, o.automation, tempo, o.barQuarters());
        // A change needs a frame to land on: in a render of 96000 frames the last is 95999, so one
        // at 96000 only gets a warning.
        for (std::size_t i = 0; i < changes.size(); ++i)
            if (changes[i].frame >= input.frames())
                err << "warning: a change lies at frame " << changes[i].frame << ", after the render's end ("
                    << input.frames() << " frames); it is never sent\n";
        ProgressBar bar(err, terminal.stderrIsTerminal && !o.quiet, input.frames(), sampleRate);
        // Mains on, then start; after the last block the two are undone in reverse.
        plugin.dispatch(effMainsChanged, 0, 1);
        plugin.dispatch(effStartProcess);
        const RenderResult result =
            render(plugin, host, input, o.blockSize, changes, transport, [&](std::int64_t done) { bar.update(done); });
        plugin.dispatch(effStopProcess);
        plugin.dispatch(effMainsChanged, 0, 0);
        bar.finish();
        if (result.nonFiniteSamples > 0)
            err << "warning: the plug-in produced " << result.nonFiniteSamples
                << " samples that are not numbers; they are written as 0\n";
        for (const std::string& path : o.outputPaths) writeAudioFile(path, result.output, o.sampleFormat);
        // The copy includes the silent tail, and a mono input is written as two equal channels.
        for (const std::string& path : o.inputCopyPaths) writeAudioFile(path, asStereo(input), o.sampleFormat);
        if (!o.quiet) {
            // Fixed notation is for the seconds alone; defaultfloat then lets the rate print as
            // 48000 and not with trailing zeros.
            out << "rendered " << result.output.frames() << " frames (" << std::fixed << std::setprecision(3)
                << result.output.frames() / sampleRate << " s) at " << std::defaultfloat << std::setprecision(10)
                << sampleRate << " Hz in "
                << result.blocks << " blocks to";
            for (const std::string& path : o.outputPaths) out << " " << path;
            out << "\n";
        }
    }
    // Saved after the render, so the preset holds the state the render left; without outputs it
    // holds that of the setup.
    if (!o.savePath.empty()) {
        savePreset(plugin, o.savePath);
        if (!o.quiet) out << "saved " << o.savePath << "\n";
    }
    return 0;
}

}  // namespace

// A HostError brings its own exit code, and other standard exceptions end as Failure. The word
// that names a command must come first and is cut off before that command's parser sees the rest.
int runTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const Terminal& terminal) {
    try {
        if (!args.empty() && args[0] == "validate")
            return runValidate(parseValidateOptions({args.begin() + 1, args.end()}), out, err);
        if (!args.empty() && args[0] == "soak") return runSoak(parseSoakOptions({args.begin() + 1, args.end()}), out);
        const Options o = parseOptions(args);
        // Help and version are answered before a plug-in or an audio file is touched.
        if (o.help) {
            out << usageText();
            return 0;
        }
        if (o.version) {
            out << "morrowvane-host 1.6.0\n";
            return 0;
        }
        return runChecked(o, out, err, terminal);
    } catch (const HostError& error) {
        err << "morrowvane-host: " << error.what() << "\n";
        return static_cast<int>(error.code());
    } catch (const std::bad_alloc&) {
        // The text bad_alloc carries differs between standard libraries, so a fixed one is
        // printed.
        err << "morrowvane-host: out of memory\n";
        return static_cast<int>(ExitCode::Failure);
    } catch (const std::exception& error) {
        err << "morrowvane-host: " << error.what() << "\n";
        return static_cast<int>(ExitCode::Failure);
    }
}

}  // namespace hosttool
