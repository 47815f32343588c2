// A command line read with CLI11: each option hands its values to its own
// reader as soon as it is read, so options act in the order given (--set
// after --load, --force after --no-clobber), and CLI11's errors come out
// worded as the rest of the tool words them, as usage errors.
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

    // `args` exclude the program (and command) name. Returns the arguments
    // that are no option's, in order; anything after "--" is one of them.
    Values parse(const std::vector<std::string>& args);

private:
    std::string command_;
    std::unique_ptr<CLI::App> app_;
};

}  // namespace hosttool
