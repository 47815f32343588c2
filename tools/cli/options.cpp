/*
 * Turns the command line into an Options value, or throws a usage error. parseOptions registers a
 * handler for each option; during line.parse these convert their text with the small parsers above
 * them and store it in one Options object. Rules that involve several options are checked after
 * that, when the order on the command line no longer matters to them.
 */
#include "tools/cli/options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include "tools/core/command_line.h"
#include "tools/core/host_error.h"
#include "tools/core/pending_file.h"
#include "tools/core/text.h"

namespace hosttool {

namespace {

constexpr int kMaxBlockSize = 1 << 20;
// The limits here are repeated as plain text in the messages of readRate and parseTempo, so change
// both together.
constexpr double kMaxSampleRate = 10e6;
constexpr double kMaxTempo = 999.0;

// Takes the text only when strtod consumes all of it, so "12abc" and "12 " fail.
double parseNumber(const std::string& option, const std::string& text) {
    // strtod sets errno on overflow but never clears it, so a stale ERANGE would refuse a good
    // number.
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod also reads hexadecimal, "inf" and "nan"; the search for x and n refuses spellings
    // such as 0x10 that isfinite lets through.
    if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(value) ||
        text.find_first_of("xXnN") != std::string::npos)
        fail(ExitCode::Usage, option + " wants a number, not '" + text + "'");
    return value;
}

// Both bounds are allowed values, and both must fit an int because the long is narrowed at the
// end. Base 10 is fixed, so "010" is ten and "0x10" is refused.
int parseInteger(const std::string& option, const std::string& text, long low, long high) {
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE)
        fail(ExitCode::Usage, option + " wants a whole number, not '" + text + "'");
    if (value < low || value > high)
        fail(ExitCode::Usage, option + " " + text + " is outside " + std::to_string(low) + ".." +
                                  std::to_string(high));
    return static_cast<int>(value);
}

double parseTempo(const std::string& option, const std::string& text) {
    const double bpm = parseNumber(option, text);
    // Zero is refused because a beat would never end; 999 itself is accepted.
    if (bpm <= 0.0 || bpm > kMaxTempo)
        fail(ExitCode::Usage, option + " " + text + " is not a tempo between 0 and 999 beats per minute");
    return bpm;
}

double readWatchdog(const std::string& option, const std::string& text) {
    const double seconds = parseNumber(option, text);
    // Zero passes: it means no time limit.
    if (seconds < 0.0) fail(ExitCode::Usage, option + " " + text + " is not a number of seconds");
    return seconds;
}

double readRate(const std::string& option, const std::string& text) {
    const double rate = parseNumber(option, text);
    if (rate < 1.0 || rate > kMaxSampleRate)
        fail(ExitCode::Usage, option + " " + text + " is not a sample rate between 1 and 10000000 Hz");
    return rate;
}

int readBlockSize(const std::string& option, const std::string& text) {
    return parseInteger(option, text, 1, kMaxBlockSize);
}

// The plug-in's own number of programs is not known yet, so this bound only stops absurd values.
int readProgram(const std::string& option, const std::string& text) { return parseInteger(option, text, 0, 1 << 20); }

// Refuses seconds, such as 1.5s. The cycle check in parseOptions relies on this, as it turns
// positions into quarter notes with only the bar length and no tempo.
Position parseMusicalPosition(const std::string& option, const std::string& text) {
    const Position position = parsePosition(text, option);
    if (!position.isMusical())
        fail(ExitCode::Usage, option + " takes a musical position (beats or bars), not '" + text + "'");
    return position;
}

// Checks the name alone, whatever its case: Bank.FXB passes, even if no such file exists.
void checkPresetPath(const std::string& option, const std::string& path) {
    const std::string lower = lowered(path);
    if (!endsWith(lower, ".fxp") && !endsWith(lower, ".fxb"))
        fail(ExitCode::Usage, option + " '" + path + "': preset files end in .fxp (a program) or .fxb (a bank)");
}

}  // namespace

// Splits at the first '=', so a value may contain more of them: "Mode=a=b" sets Mode to "a=b". The
// value stays text unless it is a number with a trailing n, since only the plug-in can read its
// display texts.
Assignment parseAssignment(const std::string& text) {
    const auto equals = text.find('=');
    if (equals == std::string::npos)
        fail(ExitCode::Usage, "'" + text + "' is not a parameter change: write Name=Value");
    Assignment a;
    a.text = text;
    a.parameter = trimmed(text.substr(0, equals));
    a.value = trimmed(text.substr(equals + 1));
    if (a.parameter.empty()) fail(ExitCode::Usage, "'" + text + "' names no parameter before '='");
    if (a.value.empty()) fail(ExitCode::Usage, "'" + text + "' gives no value after '='");
    // A trailing n after a number marks a normalised value; a sign makes it
    // no less one (-0.5n is out of range, not a text).
    if (a.value.size() >= 2 && (a.value.back() == 'n' || a.value.back() == 'N')) {
        const std::string number = a.value.substr(0, a.value.size() - 1);
        char* end = nullptr;
        const double parsed = std::strtod(number.c_str(), &end);
        // Needs a digit, and no characters but those of a plain decimal number, so display texts
        // such as "On" or "Down" stay texts instead of failing. "0.25n" passes; "0x1n" is left as
        // text for the plug-in.
        if (number.find_first_of("0123456789") != std::string::npos &&
            number.find_first_not_of("+-0123456789.eE") == std::string::npos &&
            end == number.c_str() + number.size()) {
            const double v = parsed;
            // 1e999n is read as infinity and ends here too.
            if (!(v >= 0.0 && v <= 1.0))
                fail(ExitCode::Usage, "'" + text + "': a normalised value lies between 0n and 1n");
            // The value field keeps its trailing n, so code that uses an Assignment must look at
            // normalised first.
            a.normalised = true;
            a.normalisedValue = static_cast<float>(v);
        }
    }
    return a;
}

// Works in two stages: the handlers fill o while line.parse runs, then the checks below compare
// options with each other. The handlers hold references to the local o, so line must not outlive
// this call.
Options parseOptions(const std::vector<std::string>& args) {
    Options o;
    CommandLine line("");
    using Values = CommandLine::Values;
    line.flag("-h,--help", [&] { o.help = true; });
    line.flag("--version", [&] { o.version = true; });
    line.value("-i,--input", [&](const std::string&, const std::string& v) { o.inputPath = v; });
    line.value("-o,--output", [&](const std::string&, const std::string& v) { o.outputPaths.push_back(v); });
    line.value("--write-input", [&](const std::string&, const std::string& v) { o.inputCopyPaths.push_back(v); });
    line.flag("--info", [&] { o.info = true; });
    line.flag("--json", [&] { o.info = o.json = true; });
    line.flag("-q,--quiet", [&] { o.quiet = true; });
    line.flag("-v,--verbose", [&] { o.verbose = true; });
    line.flag("--strict", [&] { o.strict = true; });
    line.flag("--no-clobber", [&] { o.noClobber = true; });
    // Clears the same field that --no-clobber sets, so the later of the two wins.
    line.flag("--force", [&] { o.noClobber = false; });
    line.value("--type", [&](const std::string&, const std::string& v) { o.outputType = v; });
    line.number<double>("--watchdog", readWatchdog, [&](double seconds) { o.watchdogSeconds = seconds; });
    line.number<double>("--rate", readRate, [&](double rate) { o.sampleRate = rate; });
    line.number<int>("--block", readBlockSize, [&](int frames) { o.blockSize = frames; });
    line.number<double>("--tempo", parseTempo, [&](double bpm) { o.tempo = bpm; });
    // The first callback only tests the position and drops the result, so that bad text is refused
    // under the option's name; the last one parses it again to store it.
    line.textThenNumber<double>(
        "--tempo-at", [](const std::string& name, const std::string& at) { parseMusicalPosition(name, at); },
        parseTempo, [&](const std::string& at, double bpm) {
            o.tempoChanges.push_back({parseMusicalPosition("--tempo-at", at), bpm});
        });
    line.value("--time-signature", [&](const std::string& name, const std::string& text) {
        const auto slash = text.find('/');
        if (slash == std::string::npos) fail(ExitCode::Usage, name + " wants N/D, such as 3/4, not '" + text + "'");
        // "6/8" splits into 6 and 8; with "3/4/4" the rest, "4/4", is no whole number and is
        // refused.
        o.timeSigNumerator = parseInteger(name, text.substr(0, slash), 1, 64);
        o.timeSigDenominator = parseInteger(name, text.substr(slash + 1), 1, 64);
        const int d = o.timeSigDenominator;
        // A power of two shares no bit with the number below it: 8 & 7 is 0, but 6 & 5 is 4. Zero
        // would pass too, and barQuarters divides by it; the lower bound of 1 above keeps it out.
        if ((d & (d - 1)) != 0) fail(ExitCode::Usage, name + " " + text + ": the denominator is a power of two");
    });
    line.flag("--stopped", [&] { o.startsPlaying = false; });
    // Stops and starts share one list in the order given; they are not sorted here. Seconds are
    // allowed, unlike for --tempo-at and --cycle.
    line.value("--stop-at", [&](const std::string& name, const std::string& text) {
        o.transportChanges.push_back({parsePosition(text, name), false});
    });
    line.value("--play-at", [&](const std::string& name, const std::string& text) {
        o.transportChanges.push_back({parsePosition(text, name), true});
    });
    // The order of start and end cannot be judged yet, because a later --time-signature may still
    // change the bar length. A second --cycle replaces the first.
    line.option("--cycle", 2, [&](const std::string& name, const Values& v) {
        Cycle cycle;
        cycle.start = parseMusicalPosition(name, v[0]);
        cycle.end = parseMusicalPosition(name, v[1]);
        o.cycle = cycle;
    });
    line.value("--tail", [&](const std::string& name, const std::string& text) { o.tail = parsePosition(text, name); });
    line.value("--sample-format", [&](const std::string& name, const std::string& text) {
        if (text == "float") o.sampleFormat = SampleFormat::Float;
        else if (text == "pcm16") o.sampleFormat = SampleFormat::Pcm16;
        else if (text == "pcm24") o.sampleFormat = SampleFormat::Pcm24;
        else fail(ExitCode::Usage, name + " is float, pcm16 or pcm24, not '" + text + "'");
    });
    // --program, --load and --set append to one list, so their order survives across kinds:
    // "--load a.fxp --set Pitch=0.25n" loads first and then changes Pitch.
    line.number<int>("--program", readProgram, [&](int program) {
        SetupStep step;
        step.kind = SetupStep::Kind::Program;
        step.program = program;
        o.setup.push_back(step);
    });
    line.value("--load", [&](const std::string& name, const std::string& text) {
        SetupStep step;
        step.kind = SetupStep::Kind::Load;
        step.path = text;
        checkPresetPath(name, step.path);
        o.setup.push_back(step);
    });
    line.value("--save", [&](const std::string& name, const std::string& text) {
        o.savePath = text;
        checkPresetPath(name, o.savePath);
    });
    line.value("--set", [&](const std::string&, const std::string& text) {
        SetupStep step;
        step.kind = SetupStep::Kind::Set;
        step.assignment = parseAssignment(text);
        o.setup.push_back(step);
    });
    // Kept in the order given, which schedule uses to settle changes that fall on the same frame.
    line.option("--at", 2, [&](const std::string& name, const Values& v) {
        TimedAssignment timed;
        timed.at = parsePosition(v[0], name);
        timed.assignment = parseAssignment(v[1]);
        o.automation.push_back(timed);
    });
    const std::vector<std::string> positional = line.parse(args);

    // Comes before the checks, so --help and --version need neither a plug-in nor an output.
    if (o.help || o.version) return o;
    if (positional.empty()) fail(ExitCode::Usage, "no plug-in given (see --help)");
    if (positional.size() > 1)
        fail(ExitCode::Usage, "one plug-in at a time: '" + positional[1] + "' is extra (input files go after -i)");
    o.pluginPath = positional[0];

    // --program, --load and --set stay allowed, so they can be combined with a report.
    if (o.info && (!o.outputPaths.empty() || !o.savePath.empty() || !o.inputPath.empty() || !o.inputCopyPaths.empty()))
        fail(ExitCode::Usage, "--info only reports; it does not combine with -i, -o, --write-input or --save");
    if (!o.info && o.outputPaths.empty() && o.savePath.empty())
        fail(ExitCode::Usage, "nothing to do: give -o FILE to render, --save FILE for a preset, or --info");
    // --save may stand alone, but these two options act only during a render. This also refuses
    // --at together with --info.
    if (o.outputPaths.empty() && (!o.automation.empty() || !o.inputCopyPaths.empty()))
        fail(ExitCode::Usage, "--at and --write-input need a render: give -o FILE");
    // Two outputs on one file would leave only the last one written.
    std::vector<std::string> written = o.outputPaths;
    written.insert(written.end(), o.inputCopyPaths.begin(), o.inputCopyPaths.end());
    // Compares each pair once. "-" is standard output, not a file, so it never goes to sameFile;
    // given twice, it is caught by the text comparison.
    for (std::size_t a = 0; a < written.size(); ++a)
        for (std::size_t b = a + 1; b < written.size(); ++b)
            if (written[a] == written[b] || (written[a] != "-" && written[b] != "-" && sameFile(written[a], written[b])))
                fail(ExitCode::Usage, "'" + written[a] + "' and '" + written[b] +
                                          "' are the same file: -o and --write-input each need their own");
    // The one file a render must never destroy is its own input, under any
    // spelling, hard link or symbolic link.
    if (!o.inputPath.empty() && o.inputPath != "-") {
        // Pairs each path with its option, so the message can name the one at fault. --save counts
        // too, since a preset path could name the input as well.
        std::vector<std::pair<const char*, std::string>> named;
        for (const std::string& path : o.outputPaths) named.emplace_back("-o", path);
        for (const std::string& path : o.inputCopyPaths) named.emplace_back("--write-input", path);
        if (!o.savePath.empty()) named.emplace_back("--save", o.savePath);
        for (const auto& [option, path] : named)
            if (path != "-" && sameFile(path, o.inputPath))
                fail(ExitCode::Usage, std::string(option) + " '" + path + "' is the input '" + o.inputPath +
                                          "': a render never writes over its own input");
    }
    // Equal ends are refused as well, since the loop would be empty. In 4/4, "3 1bars" runs from
    // quarter 3 to 4 and passes; in 3/4 a bar is 3 quarters, so the same text fails. That is why
    // this waits for the whole command line.
    if (o.cycle && !(o.cycle->end.quarters(o.barQuarters()) > o.cycle->start.quarters(o.barQuarters())))
        fail(ExitCode::Usage, "--cycle " + describe(o.cycle->start) + " " + describe(o.cycle->end) +
                                  ": the end lies after the start");
    return o;
}

// Points to static text, so the caller must not free it. The defaults it quotes, such as 512
// frames, 120 BPM and 60 seconds, are typed by hand and must follow those in Options.
const char* usageText() {
    return R"(usage: morrowvane-host PLUGIN.so|BUNDLE.lv2|LV2-URI [options]
       morrowvane-host validate PLUGIN.so [--level 1|2|3] [--seed N] [--json]
       morrowvane-host soak PLUGIN.so [--minutes M] [--rate HZ] [--seed N]

Loads a VST 2.4 plug-in and renders audio through it offline, block by block,
as a DAW bounces a track. An LV2 bundle folder or plug-in URI (found on
LV2_PATH) is loaded through lilv instead, where this build has LV2: its control
ports are the parameters, set in plain units or by a scale point's label, and
--program N picks its Nth preset; --load and --save are for VST only.

what to do (at least one):
  -o, --output FILE       render into FILE (.wav, .flac, .aiff, .ogg, .oga, .opus,
                          .raw and the other libsndfile formats, by extension or
                          --type); may be repeated; - is standard output
  --save FILE.fxp|.fxb    save the plug-in's state as a program or bank preset, after
                          the render if there is one
  --info                  print what a host's scanner sees; --json prints it as JSON

audio:
  -i, --input FILE        mono or stereo audio to process, - for standard input
                          (default: a built-in 8-bar drum-and-tone phrase at the
                          starting tempo)
  --rate HZ               sample rate of the built-in phrase (default 48000); an
                          input file keeps its own rate
  --block N               largest block in frames (default 512); blocks also end
                          where an automation or transport event falls
  --tail DURATION         render this much silence after the input (default 0)
  --sample-format F       float, pcm16 or pcm24 (default: float where the format
                          holds it, else pcm24)
  --write-input FILE      also write the stereo input the plug-in was given; may
                          be repeated
  --type T                the output format by name (wav, flac, aiff, ogg, opus,
                          raw, ...) whatever the extension; needed for -o -

output files: each is written under a hidden temporary name beside it and
renamed into place only when complete, so a failed or interrupted render
leaves no file and the old one intact. An existing file is replaced, unless
--no-clobber (then the render is refused before it starts; --force undoes an
earlier --no-clobber). WAV past 4 GiB is written as RF64; formats that cannot
hold the render are refused before it starts. Files hold no time stamps: the
same audio gives the same bytes.

state, applied in the order given before the render:
  --program N             select program N (counting from 0)
  --load FILE.fxp|.fxb    load a program or bank preset
  --set 'NAME=VALUE'      set a parameter

automation and transport (POS is measured from the start of the render):
  --at POS 'NAME=VALUE'   change a parameter at POS
  --tempo BPM             starting tempo (default 120)
  --tempo-at POS BPM      change the tempo at a musical POS
  --time-signature N/D    (default 4/4)
  --stopped               start with the transport stopped
  --stop-at POS, --play-at POS
                          stop or restart the transport; while it is stopped the
                          position the plug-in sees holds still
  --cycle START END       loop the transport between two musical positions
  -q, --quiet             no progress bar, no summary (warnings still show)
  -v, --verbose           also say which format each file is written in
  --strict                a value outside a parameter's range is an error
                          (otherwise a warning names the value used)
  --watchdog SECONDS      give up when one block takes this long (default 60;
                          0 waits for ever)

  POS and DURATION: 8 or 8beats (quarter notes), 2bars (a bar has N/D x 4
  quarter notes), 1.5s (seconds). 0 is the first frame, 2bars the start of
  the third bar.
  NAME: a parameter's name as --info lists it, or its index.
  VALUE: display text, parsed by the plug-in ('Time=2 bars', 'Pitch=-7'),
  or a normalised value with a trailing n ('Pitch=0.25n').

validate runs a strict host's battery of checks on the plug-in, soak a long
render with that abuse mixed in; see morrowvane-host validate --help and
morrowvane-host soak --help.

exit status: 0 done, 1 render failed, 2 bad arguments, automation or
parameter, 3 plug-in missing, not VST 2.4 or declined, 4 file unreadable or
unwritable.
)";
}

}  // namespace hosttool
