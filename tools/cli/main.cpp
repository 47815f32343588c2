/*
 * Passes the arguments, without the program name, and the standard streams to runTool, whose
 * result becomes the exit status.
 */
#include <unistd.h>

#include <iostream>

#include "tools/cli/tool.h"
#include "tools/core/pending_file.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    hosttool::removePendingFilesOnSignals();
    hosttool::Terminal terminal;
    terminal.stderrIsTerminal = ::isatty(STDERR_FILENO) == 1;
    return hosttool::runTool(args, std::cout, std::cerr, terminal);
}
