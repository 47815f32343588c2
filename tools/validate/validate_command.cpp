/*
 * Turns the arguments of "validate" into options and runs the chosen checks of the battery on one
 * plug-in. The order of validationChecks() rules throughout: the first check loads the plug-in,
 * cannot be skipped, and ends the run if it fails. The others are filtered by --check and --skip,
 * then either marked as not applicable to LV2 or passed to runCheck. Outcomes gather in a
 * BatteryResult, from which the totals or the JSON are printed and the exit status is taken.
 */
#include "tools/validate/validate_command.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ostream>

#include "tools/core/command_line.h"
#include "tools/core/host_error.h"
#include "tools/validate/check_runner.h"
#include "tools/validate/checks.h"
#include "tools/validate/plugin_sources.h"
#include "tools/validate/validation_report.h"

namespace hosttool {

namespace {

// Returns a pointer into the list itself, or null for an unknown name. The test for the first
// check in --skip compares such addresses, so it counts on validationChecks() giving the same list
// at every call.
const ValidationCheck* findCheck(const std::string& name) {
    for (const ValidationCheck& check : validationChecks())
        if (name == check.name) return &check;
    return nullptr;
}

// Comparing the whole text refuses "02", " 2" and "2x", which a number parser might let pass.
// After that the first character is the digit, and "3" gives '3' - '0' = 3.
int readLevel(const std::string&, const std::string& text) {
    if (text != "1" && text != "2" && text != "3")
        fail(ExitCode::Usage, "--level is 1 (quick), 2 or 3 (long), not '" + text + "'");
    return text[0] - '0';
}

// Reads the seed as an integer rather than a double, so all 64 bits can be used.
// 18446744073709551615 is accepted, and one more sets ERANGE and is refused.
std::uint64_t readSeed(const std::string&, const std::string& text) {
    errno = 0;
    char* end = nullptr;
    const unsigned long long seed = std::strtoull(text.c_str(), &end, 10);
    // strtoull skips leading spaces and wraps a negative number around.
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '+') ||
        end != text.c_str() + text.size() || errno == ERANGE)
        fail(ExitCode::Usage, "--seed wants a whole number from 0 up, not '" + text + "'");
    return seed;
}

// No errno is needed here: a number too large for a double comes back as infinity and one too
// small as about zero, and both fall outside 1 to 86400. The negated test refuses NaN as well.
double readTimeout(const std::string&, const std::string& text) {
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !(seconds >= 1.0 && seconds <= 86400.0))
        fail(ExitCode::Usage, "--timeout wants seconds from 1 to 86400, not '" + text + "'");
    return seconds;
}

}  // namespace

ValidateOptions parseValidateOptions(const std::vector<std::string>& args) {
    ValidateOptions o;
    CommandLine line("validate");
    line.number<int>("--level", readLevel, [&](int level) { o.level = level; });
    line.number<std::uint64_t>("--seed", readSeed, [&](std::uint64_t seed) { o.seed = seed; });
    // Names are looked up while the arguments are parsed, so a misspelt check is an error at once
    // and not a run that quietly checks less. Giving a name twice does no harm, since runValidate
    // walks the battery and not this list.
    line.value("--check", [&](const std::string&, const std::string& name) {
        if (findCheck(name) == nullptr)
            fail(ExitCode::Usage, "--check: there is no check '" + name + "' (see validate --list)");
        o.checks.push_back(name);
    });
    line.value("--skip", [&](const std::string&, const std::string& name) {
        if (findCheck(name) == nullptr)
            fail(ExitCode::Usage, "--skip: there is no check '" + name + "' (see validate --list)");
        // The first check loads the plug-in, and runValidate relies on its outcome to decide
        // whether to go on.
        if (findCheck(name) == &validationChecks().front())
            fail(ExitCode::Usage, "--skip: '" + name + "' is what every other check needs");
        o.skipped.push_back(name);
    });
    line.number<double>("--timeout", readTimeout, [&](double seconds) { o.timeoutSeconds = seconds; });
    line.flag("--json", [&] { o.json = true; });
    line.flag("--hide-plugin-output", [&] { o.pluginOutput = false; });
    line.flag("--list", [&] { o.list = true; });
    line.flag("-h,--help", [&] { o.help = true; });
    const std::vector<std::string> positional = line.parse(args);
    // Neither --help nor --list needs a plug-in, so both return before one is demanded.
    if (o.help || o.list) return o;
    if (positional.empty()) fail(ExitCode::Usage, "validate: no plug-in given (see validate --help)");
    if (positional.size() > 1) fail(ExitCode::Usage, "validate: one plug-in at a time, '" + positional[1] + "' is extra");
    o.pluginPath = positional[0];
    return o;
}

// Returns 0, 1 or 3 for a run that finishes. With --json, the progress lines are held back so that
// the stream holds nothing but the JSON document.
int runValidate(const ValidateOptions& o, std::ostream& out, std::ostream&) {
    if (o.help) {
        out << validateUsageText();
        return 0;
    }
    if (o.list) {
        // The tab between name and description lets a script split the two.
        for (const ValidationCheck& check : validationChecks()) out << check.name << "\t" << check.description << "\n";
        return 0;
    }
    BatteryResult result;
    result.settings.pluginPath = o.pluginPath;
    result.settings.level = o.level;
    result.settings.seed = o.seed;
    result.settings.timeoutSeconds = o.timeoutSeconds;

    const PluginFormat format = formatOf(o.pluginPath);
    result.format = formatName(format);

    if (!o.json) out << "validating " << o.pluginPath << " at level " << o.level << ", seed " << o.seed << "\n";
    for (const ValidationCheck& check : validationChecks()) {
        // Compares addresses, so the loop variable has to be a reference: a copy would not be
        // equal to the list's first element.
        const bool first = &check == &validationChecks().front();
        // Without --check everything starts as chosen, otherwise just the first check and the
        // named ones. --skip is applied last and so wins: "--check a --check b --skip b" runs the
        // first check and a.
        bool chosen = o.checks.empty() || first;
        for (const std::string& name : o.checks) chosen = chosen || name == check.name;
        for (const std::string& name : o.skipped) chosen = chosen && name != check.name;
        if (!chosen) continue;
        // A null notForLv2 means that the check suits LV2 too. Otherwise its text becomes the
        // summary, and the outcome is recorded without starting a child. This follows the choice
        // above, so a check left out by the user is not listed as "n/a".
        if (format == PluginFormat::Lv2 && check.notForLv2 != nullptr) {
            CheckOutcome outcome;
            outcome.name = check.name;
            outcome.description = check.description;
            outcome.status = CheckStatus::NotApplicable;
            outcome.summary = check.notForLv2;
            if (!o.json) printCheckLine(outcome, out, o.pluginOutput);
            result.outcomes.push_back(std::move(outcome));
            continue;
        }
        // Nothing buffered may be written twice by a child.
        out.flush();
        result.outcomes.push_back(runCheck(check, result.settings));
        // The reference points into the vector and holds until the next push_back, which comes no
        // earlier than the next pass.
        const CheckOutcome& outcome = result.outcomes.back();
        if (!o.json) printCheckLine(outcome, out, o.pluginOutput);
        // Without a plug-in that loads, the other checks have nothing to test. The JSON is still
        // written, so a reader of it gets a complete document with the one failed check.
        if (first && outcome.status == CheckStatus::Fail) {
            if (o.json) printJson(result, out, o.pluginOutput);
            else out << "the plug-in does not load; nothing else was checked\n";
            return static_cast<int>(ExitCode::PluginLoad);
        }
    }
    if (o.json) printJson(result, out, o.pluginOutput);
    else printTotals(result, out);
    // Warnings and checks that do not apply leave the status at 0.
    return result.count(CheckStatus::Fail) > 0 ? static_cast<int>(ExitCode::Failure) : 0;
}

// Printed as it stands, line breaks and indents included. The defaults named here (level 2, seed
// 1, 900 seconds) are set in ValidateOptions and the limits are tested by the readers above, so a
// change to one needs a change to the other.
const char* validateUsageText() {
    return R"(usage: morrowvane-host validate PLUGIN.so [--level 1|2|3] [--seed N] [--json]
                                  [--check NAME]... [--skip NAME]...
                                  [--timeout SECONDS]
       morrowvane-host validate --list

Runs a strict host's battery on a VST 2.4 or LV2 plug-in of this machine's
architecture (an LV2 bundle folder, or a plug-in URI found on LV2_PATH, as
the render takes them): many create-to-close cycles, every block size from 1 to 8192
frames, rates from 8 to 192 kHz, suspend and resume in every order hosts send
them, parameters, programs and state from a second thread while a first
processes, state saved and restored mid-stream, and input of NaN, infinities,
denormals, full-scale squares and DC. Each check runs in a child process of
its own: one that crashes or hangs is reported with its signal and step, and
the rest still run. Every block is checked for writes outside it, outputs left
unwritten, and non-finite output while the input has been finite. An LV2
plug-in is driven by LV2's rules (suspend and resume are deactivate and
activate, a new rate a new instance); the checks whose orders those rules
forbid a host end "n/a" with the rule and are not run.

  --level N        1 quick (for continuous integration under emulation),
                   2 normal (default), 3 long
  --seed N         the random numbers' seed (default 1); one seed gives the
                   same blocks, rates and values on every build
  --json           the findings as JSON
  --hide-plugin-output
                   leave out what the plug-in prints (shown by default under
                   the check it printed it in, never mixed into the report)
  --check NAME     run only this check (and "load"); may be repeated
  --skip NAME      leave this check out; may be repeated
  --timeout S      a check that runs longer than S seconds counts as hung
                   (default 900)
  --list           the checks and what each does

Each check ends "pass", "warn" (a doubtful finding, such as non-finite output
that outlasts non-finite input) or "FAIL" with a short reason.
exit status: 0 no check failed, 1 a check failed, 2 bad arguments, 3 the
plug-in does not load.
)";
}

}  // namespace hosttool
