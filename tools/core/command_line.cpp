#include "tools/core/command_line.h"

// CLI11's conversion of a pair leaves its second item unset when only one
// came, which a type of two items rules out; GCC cannot tell.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <CLI/CLI.hpp>
#pragma GCC diagnostic pop

#include <cstdint>
#include <cstdio>
#include <utility>

#include "tools/core/host_error.h"

namespace hosttool {

namespace {

std::string longName(const std::string& names) {
    const auto comma = names.rfind(',');
    return comma == std::string::npos ? names : names.substr(comma + 1);
}

// A spelling CLI11 reads back as exactly `value`: hex for a double (its
// long double holds every double), plain decimal for a whole number.
std::string exactSpelling(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%a", value);
    return text;
}
std::string exactSpelling(int value) { return std::to_string(value); }
std::string exactSpelling(std::uint64_t value) { return std::to_string(value); }

// Runs the tool's reading on the text and hands CLI11 the number's exact
// spelling. A refusal is the reading's HostError, which CLI11 lets through.
template <typename T>
CLI::Validator screened(const std::string& name, const CommandLine::Reading<T>& read) {
    return CLI::Validator(
        [name, read](std::string& text) {
            text = exactSpelling(read(name, text));
            return std::string();
        },
        "");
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

template <typename T>
void CommandLine::number(const std::string& names, Reading<T> read, std::function<void(T)> take) {
    CLI::Option* option = app_->add_option_function<T>(names, [take](const T& value) { take(value); });
    // Like the text options: the next argument is the value whatever it
    // starts with, so "--rate -44100" is refused as a rate.
    option->type_size(1)->expected(1);
    option->transform(screened(longName(names), read));
    option->trigger_on_parse();
}

template <typename T>
void CommandLine::textThenNumber(const std::string& names,
                                 std::function<void(const std::string& name, const std::string& text)> check,
                                 Reading<T> read, std::function<void(const std::string& text, T)> take) {
    const std::string name = longName(names);
    using Pair = std::pair<std::string, T>;
    CLI::Option* option = app_->add_option_function<Pair>(names, [take](const Pair& v) { take(v.first, v.second); });
    option->type_size(2)->expected(1);
    // Each item goes through its own validator, in the order given.
    option->transform(screened(name, read).application_index(1));
    option->check(CLI::Validator(
                      [name, check](std::string& text) {
                          check(name, text);
                          return std::string();
                      },
                      "")
                      .application_index(0));
    option->trigger_on_parse();
}

template void CommandLine::number<double>(const std::string&, Reading<double>, std::function<void(double)>);
template void CommandLine::number<int>(const std::string&, Reading<int>, std::function<void(int)>);
template void CommandLine::number<std::uint64_t>(const std::string&, Reading<std::uint64_t>,
                                                 std::function<void(std::uint64_t)>);
template void CommandLine::textThenNumber<double>(const std::string&,
                                                  std::function<void(const std::string&, const std::string&)>,
                                                  Reading<double>, std::function<void(const std::string&, double)>);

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
