// What machine a shared library is built for, read from its ELF header, so
// that a plug-in for another architecture gets a message that says so rather
// than the dynamic linker's "No such file or directory".
#pragma once

#include <string>

namespace hosttool {

// Empty when `path` is no ELF file or is built for this machine; otherwise
// a sentence naming its architecture and how to run it (under qemu-user).
std::string foreignArchitecture(const std::string& path);

}  // namespace hosttool
