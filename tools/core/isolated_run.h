// The part of a run that loads the plug-in, in a child process the tool
// watches. Whatever the plug-in does to that process (crashes, aborts, calls
// exit or _exit, dies of a signal or a file-size limit), the tool itself
// lives on to say so: the exit status then says the run failed, and no file
// is left (the child's outputs are unnamed until complete; a named fallback
// is told to the parent, which removes it).
#pragma once

#include <functional>
#include <iosfwd>

namespace hosttool {

// Runs `work` in the child with streams that reach `out` and `err` (the
// child's standard error goes to `err` too; standard input and output stay
// the process's own, for audio through pipes). Returns `work`'s result, or
// ExitCode::Failure with a message when the child ended any other way.
int runIsolated(const std::function<int(std::ostream& out, std::ostream& err)>& work, std::ostream& out,
                std::ostream& err);

// Ends the child now with `code` as a result it chose (a hung plug-in's
// watchdog); outside a child, just _exit. Safe on any thread.
[[noreturn]] void endIsolated(int code);

}  // namespace hosttool
