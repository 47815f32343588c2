#include "tools/core/command_line.h"

#include <CLI/CLI.hpp>

#include "tools/core/host_error.h"

namespace hosttool {

namespace {

std::string longName(const std::string& names) {
    const auto comma = names.rfind(',');
    return comma == std::string::npos ? names : names.substr(comma + 1);
}

}  // namespace

CommandLine::CommandLine(std::string command) : command_(std::move(command)), app_(std::make_unique<CLI::App>()) {
    // The tool prints its own help.
    app_->set_help_flag();
}

CommandLine::~CommandLine() = default;

void CommandLine::option(const std::string& names, int values, Reader read) {
    const std::string name = longName(names);
    CLI::Option* option = app_->add_option(names, [name, values, read](const CLI::results_t& results) {
        // A flag's bare use reads as "true"; anything else came after '='.
        if (values == 0 && !(results.size() == 1 && results[0] == "true"))
            fail(ExitCode::Usage, name + " takes no value");
        read(name, values == 0 ? Values{} : results);
        return true;
    });
    // A type of `values` items, read once per use: every argument after the
    // option is its value, whatever it starts with ("--at 8 -x=1").
    if (values == 0) option->expected(0);
    else option->type_size(values)->expected(1);
    option->trigger_on_parse();
}

void CommandLine::flag(const std::string& names, std::function<void()> set) {
    option(names, 0, [set](const std::string&, const Values&) { set(); });
}

void CommandLine::value(const std::string& names,
                        std::function<void(const std::string& name, const std::string& text)> take) {
    option(names, 1, [take](const std::string& name, const Values& values) { take(name, values[0]); });
}

CommandLine::Values CommandLine::parse(const std::vector<std::string>& args) {
    Values rest;
    app_->add_option("arguments", rest);
    const std::string prefix = command_.empty() ? "" : command_ + ": ";
    try {
        // CLI11 takes the arguments last first.
        app_->parse(std::vector<std::string>(args.rbegin(), args.rend()));
    } catch (const CLI::ExtrasError&) {
        std::string unknown = app_->remaining().front();
        unknown = unknown.substr(0, unknown.find('='));
        fail(ExitCode::Usage, prefix + "unknown option " + unknown + " (see " +
                                  (command_.empty() ? "" : command_ + " ") + "--help)");
    } catch (const CLI::ArgumentMismatch& e) {
        // "--at: At least 2 required but received 1", "--block: 1 required  missing".
        const std::string what = e.what();
        const auto colon = what.find(':');
        if (colon != std::string::npos && what.rfind("-", 0) == 0)
            fail(ExitCode::Usage, what.substr(0, colon) + " is missing its value");
        fail(ExitCode::Usage, prefix + what);
    } catch (const CLI::ParseError& e) {
        fail(ExitCode::Usage, prefix + e.what());
    }
    return rest;
}

}  // namespace hosttool
