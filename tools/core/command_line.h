// A command line read with CLI11: each option hands its values to its own
// reader as soon as it is read, so options act in the order given (--set
// after --load, --force after --no-clobber), and CLI11's errors come out
// worded as the rest of the tool words them, as usage errors.
//
// A number option is typed: CLI11 converts it. The tool's own reading of the
// text comes first, since CLI11's alone would take what the tool refuses and
// read some numbers otherwise (base 0 makes 010 eight and takes hex; through
// long double a decimal can round to another double, by architecture).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace hosttool {

class CommandLine {
public:
    using Values = std::vector<std::string>;
    // `name`: the option's long name, for messages.
    using Reader = std::function<void(const std::string& name, const Values& values)>;
    // The tool's reading of a number: its value, or a HostError(Usage) in the
    // tool's words for what the option does not take, ranges included.
    template <typename T>
    using Reading = std::function<T(const std::string& name, const std::string& text)>;

    // `command`: what an unknown option is reported under ("" or "validate").
    explicit CommandLine(std::string command);
    ~CommandLine();
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    // `names` as "-o,--output"; `values` is how many arguments follow the
    // option (0: a flag, which refuses "--flag=value").
    void option(const std::string& names, int values, Reader read);
    void flag(const std::string& names, std::function<void()> set);
    void value(const std::string& names, std::function<void(const std::string& name, const std::string& text)> take);
    // T is double, int or std::uint64_t. `read` screens the text; CLI11 then
    // converts an exact spelling of what it read, and `take` gets that.
    template <typename T>
    void number(const std::string& names, Reading<T> read, std::function<void(T)> take);
    // "--tempo-at POS BPM": a text `check` reads first, then a number as above.
    template <typename T>
    void textThenNumber(const std::string& names,
                        std::function<void(const std::string& name, const std::string& text)> check, Reading<T> read,
                        std::function<void(const std::string& text, T)> take);

    // `args` exclude the program (and command) name. Returns the arguments
    // that are no option's, in order; anything after "--" is one of them.
    Values parse(const std::vector<std::string>& args);

private:
    std::string command_;
    std::unique_ptr<CLI::App> app_;
};

}  // namespace hosttool
