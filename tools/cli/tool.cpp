/*
 * Turns a command line into one run of the host: runTool picks the command and, for a render,
 * hands runChecked to an isolated run. There the source is opened first, since its sample rate
 * fixes the tempo map, the outputs, the transport and the plug-in. Setup steps then bring the
 * plug-in to its starting state, and the render loop's callbacks pass each block to the writers.
 * Errors travel as exceptions up to reportingErrors, which makes them a message and an exit
 * status. Output files are put in place by commits after the last block, so a failure during the
 * render comes before any of them.
 */
#include "tools/cli/tool.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <iomanip>
#include <new>
#include <ostream>
#include <sstream>

#include "tools/core/audio_file.h"
#include "tools/core/host_error.h"
#include "tools/core/hosted_plugin.h"
#include "tools/core/info_printer.h"
#include "tools/core/isolated_run.h"
#include "tools/lv2/lv2_target.h"
#if MORROWVANE_HOST_LV2
#include "tools/lv2/lv2_hosted_plugin.h"
#endif
#include "tools/cli/options.h"
#include "tools/cli/progress.h"
#include "tools/core/pending_file.h"
#include "tools/core/render_source.h"
#include "tools/core/renderer.h"
#include "tools/core/schedule.h"
#include "tools/core/transport.h"
#include "tools/core/watchdog.h"
#include "tools/validate/soak.h"
#include "tools/validate/validate_command.h"
#include "tools/vst/vst_hosted_plugin.h"

namespace hosttool {

namespace {

// The rate when neither an input file nor --rate gives one; runs that render nothing use it too.
constexpr double kPhraseSampleRate = 48000.0;

std::unique_ptr<RenderSource> openSource(const Options& o) {
    // Without an input path the source is made at whatever rate is asked for, so the check below
    // concerns files only.
    if (o.inputPath.empty()) return phraseSource(o.sampleRate.value_or(kPhraseSampleRate), o.tempo);
    std::unique_ptr<RenderSource> source = fileSource(o.inputPath);
    // This host does not resample: a different rate would detune the input.
    if (o.sampleRate && *o.sampleRate != source->sampleRate()) {
        std::ostringstream message;
        message << "input '" << o.inputPath << "' is at " << source->sampleRate() << " Hz; --rate " << *o.sampleRate
                << " would need resampling, which this host does not do";
        fail(ExitCode::Usage, message.str());
    }
    return source;
}

// Positions become quarters here, not frames: the frame of a change depends on the tempi before
// it, which only the finished TempoMap knows.
std::vector<std::pair<double, double>> tempoChanges(const Options& o) {
    std::vector<std::pair<double, double>> changes;
    for (const TempoChange& c : o.tempoChanges) changes.emplace_back(c.at.quarters(o.barQuarters()), c.bpm);
    return changes;
}

// Needs the finished tempo map, because play and stop changes are kept as frames while the cycle
// stays in quarters.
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
        // Written as a negation so that a NaN length is refused as well.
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

// A value outside a parameter's range: the plug-in's nearest, told, or with
// --strict an error.
std::function<void(const std::string&)> outOfRangeHandler(const Options& o, std::ostream& err) {
    // The lambda holds references to the options and the stream, so it must not outlive them; both
    // callers use it at once and drop it.
    return [&o, &err](const std::string& problem) {
        if (o.strict) fail(ExitCode::Usage, problem + " (--strict)");
        err << "warning: " << problem << "\n";
    };
}

void runSetup(HostedPlugin& plugin, const Options& o, std::ostream& err) {
    // Steps run in the order given, each on the state the one before left: a value set before a
    // program or preset is loaded may be replaced by it.
    for (const SetupStep& step : o.setup) {
        switch (step.kind) {
            case SetupStep::Kind::Program: plugin.selectProgram(step.program); break;
            case SetupStep::Kind::Load: plugin.loadPreset(step.path, err); break;
            case SetupStep::Kind::Set: {
                std::string problem;
                const ResolvedChange change = plugin.resolve(step.assignment, &problem);
                // A non-empty problem marks a value out of range. Without --strict the run goes on
                // and the resolved change is still applied.
                if (!problem.empty()) outOfRangeHandler(o, err)(problem);
                plugin.set(change);
                break;
            }
        }
    }
}

// Resolved once and sorted by frame; changes at one frame keep the order given.
std::vector<ScheduledChange> schedule(HostedPlugin& plugin, const Options& o, const TempoMap& tempo,
                                      std::ostream& err) {
    std::vector<ScheduledChange> changes;
    for (const TimedAssignment& timed : o.automation) {
        std::string problem;
        const ResolvedChange change = plugin.resolve(timed.assignment, &problem);
        if (!problem.empty()) outOfRangeHandler(o, err)(problem);
        changes.push_back({frameOf(timed.at, tempo, o.barQuarters()), change.index, change.value});
    }
    // The sort has to be stable: changes given at frames 480, 0 and 480 come out as 0, 480, 480
    // with the two at 480 still in their given order, so the later one wins.
    std::stable_sort(changes.begin(), changes.end(),
                     [](const ScheduledChange& a, const ScheduledChange& b) { return a.frame < b.frame; });
    return changes;
}

// The plug-in behind its format's adapter, opened at the render's rate and
// block size.
std::unique_ptr<HostedPlugin> openPlugin(const Options& o, double sampleRate, const TransportState& time) {
    // The format is told from the path alone, before either adapter exists. Only the VST adapter
    // is given the transport state here.
    if (isLv2Target(o.pluginPath)) {
#if MORROWVANE_HOST_LV2
        return std::make_unique<Lv2HostedPlugin>(o.pluginPath, sampleRate, o.blockSize);
#else
        fail(ExitCode::PluginLoad, "'" + o.pluginPath + "' is an LV2 plug-in; this morrowvane-host is built without LV2");
#endif
    }
    return std::make_unique<VstHostedPlugin>(o.pluginPath, sampleRate, o.blockSize, time);
}

// The frames of silence after an input of `inputFrames`.
std::int64_t tailFrames(const Options& o, const TempoMap& tempo, double sampleRate, std::int64_t inputFrames) {
    // A tail in seconds ignores the tempo: 2 s at 48000 Hz is 96000 frames.
    if (o.tail.unit == Position::Unit::Seconds) return std::llround(o.tail.amount * sampleRate);
    // A musical tail is added in quarters and turned back into frames by the map, so tempo changes
    // inside the tail count. At a steady 120 bpm and 48000 Hz, an input of 48000 frames ends at
    // quarter 2; a tail of 4 quarters ends at quarter 6, frame 144000, which leaves 96000 frames.
    const double end = tempo.quartersAt(inputFrames) + o.tail.quarters(o.barQuarters());
    return tempo.frameAt(end) - inputFrames;
}

// Owns the writers. Destroying it without a commit, as when an exception passes through
// runChecked, closes the files and leaves nothing at their paths.
struct Outputs {
    std::vector<std::unique_ptr<AudioWriter>> rendered;
    std::vector<std::unique_ptr<AudioWriter>> inputCopies;
};

// Every output is opened, and every limit checked, before the render starts.
Outputs openOutputs(const Options& o, double sampleRate, std::optional<std::int64_t> frames, std::ostream& err) {
    // The format is settled before the writer is made, so a path whose format cannot hold the
    // render throws before its file is created. `frames` already includes the tail, and outputs
    // are stereo.
    const auto open = [&](const std::string& path) {
        const OutputFormat format = outputFormatFor(path, o.outputType, sampleRate, o.sampleFormat, frames);
        if (o.verbose) err << "writing '" << path << "' as " << describeFormat(format) << "\n";
        return std::make_unique<AudioWriter>(path, format, 2, sampleRate);
    };
    Outputs outputs;
    for (const std::string& path : o.outputPaths) outputs.rendered.push_back(open(path));
    for (const std::string& path : o.inputCopyPaths) outputs.inputCopies.push_back(open(path));
    return outputs;
}

// Called by the watchdog when no block has come for the given seconds; it never goes back to the
// render.
[[noreturn]] void stopHungRender(double seconds) {
    // The render's thread is inside the plug-in: only the process can end.
    const std::string message = "morrowvane-host: the plug-in has not returned from a block for " +
                                std::to_string(static_cast<int>(seconds)) +
                                " s; the render is stopped and no output written (--watchdog sets the limit)\n";
    // The writers' destructors do not run on this way out, so their pending files have to be
    // removed by hand, and before the process ends.
    removePendingFiles();
    // Straight to the descriptor, because the stuck thread may be in the middle of using the error
    // stream.
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, message.data(), message.size());
    endIsolated(static_cast<int>(ExitCode::Failure));
}

// --no-clobber: every file the run would write is looked at before anything starts.
void refuseExisting(const Options& o) {
    std::vector<std::string> paths = o.outputPaths;
    paths.insert(paths.end(), o.inputCopyPaths.begin(), o.inputCopyPaths.end());
    if (!o.savePath.empty()) paths.push_back(o.savePath);
    // "-" is standard output, not a file of that name, so it is never looked up.
    for (const std::string& path : paths)
        if (path != "-" && ::access(path.c_str(), F_OK) == 0)
            fail(ExitCode::File, "'" + path + "' exists; --no-clobber leaves it alone (--force replaces it)");
}

// Borrows everything from runChecked and must not outlive it. `source` is null when nothing is
// rendered; renderToOutputs dereferences it unchecked and so may be called only with outputs to
// write.
struct RenderContext {
    RenderSource* source;
    Outputs& outputs;
    double sampleRate;
    std::function<std::int64_t(std::int64_t)> tail;
    std::ostream& summary;
    std::ostream& err;
    const Terminal& terminal;
};

// The render through either format, `run` being its loop: the progress, the
// watchdog, the outputs and what is told afterwards.
void renderToOutputs(const Options& o, RenderContext& context, const std::vector<ScheduledChange>& changes,
                     const std::function<RenderResult(const RenderCallbacks&)>& run) {
    RenderSource& source = *context.source;
    std::ostream& err = context.err;
    const auto& tail = context.tail;
    const double sampleRate = context.sampleRate;
    // The total is input plus tail, the same length the outputs were checked for; -1 stands for an
    // input of unknown length.
    ProgressBar bar(err, context.terminal.stderrIsTerminal && !o.quiet,
                    source.frames() ? source.frames().value() + tail(source.frames().value()) : -1, sampleRate);
    Watchdog watchdog(o.watchdogSeconds, [seconds = o.watchdogSeconds] { stopHungRender(seconds); });
    RenderCallbacks callbacks;
    callbacks.tail = tail;
    // One call for each rendered block. The kick comes first and restarts the watchdog's wait; the
    // writes may throw, which ends the render through run().
    callbacks.block = [&](const float* const* output, const float* const* input, int frames) {
        watchdog.kick();
        for (auto& writer : context.outputs.rendered) writer->write(output, frames);
        for (auto& writer : context.outputs.inputCopies) writer->write(input, frames);
    };
    callbacks.progress = [&](std::int64_t done) { bar.update(done); };
    const RenderResult result = run(callbacks);
    // The bar is wiped before the warnings, which would otherwise land on its line.
    bar.finish();
    // Frames count from 0, so in a render of 48000 frames the last one that can take a change is
    // 47999; a change at 48000 is reported. This can be told only now, as an input's length may be
    // unknown until it ends.
    for (std::size_t i = 0; i < changes.size(); ++i)
        if (changes[i].frame >= result.frames)
            err << "warning: a change lies at frame " << changes[i].frame << ", after the render's end ("
                << result.frames << " frames); it is never sent\n";
    if (result.nonFiniteSamples > 0)
        err << "warning: the plug-in produced " << result.nonFiniteSamples
            << " samples that are not numbers; they are written as 0\n";
    // A commit throws when its file did not come out whole, so the summary below is reached only
    // once every output is in place.
    for (auto& writer : context.outputs.rendered) writer->commit();
    for (auto& writer : context.outputs.inputCopies) writer->commit();
    if (!o.quiet) {
        // Ten significant digits print a rate such as 44100 in full after the seconds were fixed
        // to three decimals.
        context.summary << "rendered " << result.frames << " frames (" << std::fixed << std::setprecision(3)
                        << result.frames / sampleRate << " s) at " << std::defaultfloat << std::setprecision(10)
                        << sampleRate << " Hz in " << result.blocks << " blocks to";
        for (const std::string& path : o.outputPaths) context.summary << " " << path;
        context.summary << "\n";
    }
}

// The order puts cheap refusals first: existing files, then the input, then the output formats,
// and only after them the plug-in.
int runChecked(const Options& o, std::ostream& out, std::ostream& err, const Terminal& terminal) {
    if (o.noClobber) refuseExisting(o);
    std::unique_ptr<RenderSource> source;
    // With --info, or with no output path, no source is opened; a null source then also keeps
    // openOutputs from running.
    if (!o.info && !o.outputPaths.empty()) source = openSource(o);
    const double sampleRate = source ? source->sampleRate() : o.sampleRate.value_or(kPhraseSampleRate);
    const TempoMap tempo(sampleRate, o.tempo, tempoChanges(o));
    const auto tail = [&](std::int64_t inputFrames) { return tailFrames(o, tempo, sampleRate, inputFrames); };
    Outputs outputs;
    if (source) {
        // An unknown length stays unknown. A known one grows by the tail, so that size limits are
        // checked against what will really be written.
        std::optional<std::int64_t> frames = source->frames();
        if (frames) *frames += tail(*frames);
        outputs = openOutputs(o, sampleRate, frames, err);
    }
    // With the audio on standard output, the summary goes to standard error.
    std::ostream& summary = std::find(o.outputPaths.begin(), o.outputPaths.end(), "-") != o.outputPaths.end() ||
                                    std::find(o.inputCopyPaths.begin(), o.inputCopyPaths.end(), "-") !=
                                        o.inputCopyPaths.end()
                                ? err
                                : out;

    RenderContext context{source.get(), outputs, sampleRate, tail, summary, err, terminal};
    Transport transport(tempo, transportSettings(o, tempo));
    // Declared after the transport, so it is destroyed first; openPlugin hands it the transport's
    // state by reference.
    const std::unique_ptr<HostedPlugin> plugin = openPlugin(o, sampleRate, transport.state());
    runSetup(*plugin, o, err);
    // Setup has already run, so the description shows the plug-in as the setup steps left it.
    if (o.info) {
        printInfo(plugin->description(), out, o.json);
        return 0;
    }
    // Asked before the render, so that a refusal does not come after a long one.
    if (!o.savePath.empty()) plugin->checkSave(o.savePath);
    if (!o.outputPaths.empty()) {
        plugin->checkRenderable();
        // Changes are resolved after setup and before rendering starts; under --strict a bad value
        // ends the run here, with no block rendered.
        const std::vector<ScheduledChange> changes = schedule(*plugin, o, tempo, err);
        plugin->startRendering();
        renderToOutputs(o, context, changes, [&](const RenderCallbacks& callbacks) {
            return render(*plugin, *context.source, o.blockSize, changes, transport, callbacks);
        });
        plugin->stopRendering();
    }
    // Saved after the render, so the preset holds the state the plug-in ends in, automation
    // included.
    if (!o.savePath.empty()) {
        plugin->savePreset(o.savePath);
        if (!o.quiet) summary << "saved " << o.savePath << "\n";
    }
    return 0;
}

// A failure as its message and exit status.
int reportingErrors(std::ostream& err, const std::function<int()>& run) {
    // The handler for bad_alloc has to stand before the one for std::exception, its base, or it
    // would never be chosen.
    try {
        return run();
    } catch (const HostError& error) {
        err << "morrowvane-host: " << error.what() << "\n";
        return static_cast<int>(error.code());
    } catch (const std::bad_alloc&) {
        err << "morrowvane-host: out of memory\n";
        return static_cast<int>(ExitCode::Failure);
    } catch (const std::exception& error) {
        err << "morrowvane-host: " << error.what() << "\n";
        return static_cast<int>(ExitCode::Failure);
    }
}

}  // namespace

int runTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const Terminal& terminal) {
    // Catches what happens on this side, such as bad options. The isolated run has its own
    // reportingErrors, so its failures come back as a status with the message already written.
    return reportingErrors(err, [&] {
        // A command name counts only as the first argument; anywhere else it is parsed as an
        // ordinary option or path.
        if (!args.empty() && args[0] == "validate")
            return runValidate(parseValidateOptions({args.begin() + 1, args.end()}), out, err);
        if (!args.empty() && args[0] == "soak") return runSoak(parseSoakOptions({args.begin() + 1, args.end()}), out);
        const Options o = parseOptions(args);
        if (o.help) {
            out << usageText();
            return 0;
        }
        if (o.version) {
            out << "morrowvane-host 1.6.0\n";
            return 0;
        }
        // Everything from loading the plug-in on runs where the plug-in
        // cannot take the tool down with it.
        return runIsolated(
            [&](std::ostream& childOut, std::ostream& childErr) {
                return reportingErrors(childErr, [&] { return runChecked(o, childOut, childErr, terminal); });
            },
            out, err);
    });
}

}  // namespace hosttool
