/*
 * Reads the start of a library file and compares its ELF class and machine with those this host
 * was compiled for. A difference becomes a sentence, with an emulator command when kMachines knows
 * the architecture. A file that is unreadable, too short or not ELF gives an empty string, and
 * PluginLibrary then reports the dynamic linker's message instead.
 */
#include "tools/vst/elf_machine.h"

#include <elf.h>

#include <cstring>
#include <fstream>

namespace hosttool {

namespace {

struct Machine {
    int elfClass;
    int machine;
    const char* name;
    const char* qemu;  // the emulator and the folder of that architecture's libraries
};

constexpr Machine kMachines[] = {
    {ELFCLASS64, EM_X86_64, "x86_64", "qemu-x86_64 -L /usr/x86_64-linux-gnu"},
    {ELFCLASS64, EM_AARCH64, "64-bit ARM (arm64)", "qemu-aarch64 -L /usr/aarch64-linux-gnu"},
    {ELFCLASS32, EM_ARM, "32-bit ARM (armhf)", "qemu-arm -L /usr/arm-linux-gnueabihf"},
    {ELFCLASS32, EM_386, "32-bit x86 (i386)", "qemu-i386 -L /usr/i686-linux-gnu"},
};

#if defined(__x86_64__)
constexpr int kOwnMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr int kOwnMachine = EM_AARCH64;
#elif defined(__arm__)
constexpr int kOwnMachine = EM_ARM;
#elif defined(__i386__)
constexpr int kOwnMachine = EM_386;
#else
// No row of the table has this value, so ownName falls back to "this machine".
constexpr int kOwnMachine = EM_NONE;
#endif
constexpr int kOwnClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;

const char* ownName() {
    for (const Machine& m : kMachines)
        if (m.machine == kOwnMachine) return m.name;
    return "this machine";
}

}  // namespace

std::string foreignArchitecture(const std::string& path) {
    // Twenty bytes are enough: 16 of identification, two of e_type and two of e_machine, laid out
    // alike in 32-bit and 64-bit files.
    unsigned char header[EI_NIDENT + 4] = {};
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return {};
    if (std::memcmp(header, ELFMAG, SELFMAG) != 0) return {};
    const int elfClass = header[EI_CLASS];
    // e_machine follows e_type in the header's byte order.
    const bool little = header[EI_DATA] == ELFDATA2LSB;
    // For arm64 the bytes are b7 00 in a little-endian file and 00 b7 in a big-endian one; both
    // give 183.
    const int machine = little ? header[EI_NIDENT + 2] | header[EI_NIDENT + 3] << 8
                               : header[EI_NIDENT + 3] | header[EI_NIDENT + 2] << 8;
    if (machine == kOwnMachine && elfClass == kOwnClass) return {};
    for (const Machine& m : kMachines) {
        // Both fields must agree: an x86-64 machine number with the 32-bit class fits no row and
        // gets the general message below.
        if (m.machine != machine || m.elfClass != elfClass) continue;
        return std::string("it is built for ") + m.name + ", and this host for " + ownName() +
               ": run a host built for " + m.name + ", on such a machine or under its emulator, e.g. " + m.qemu +
               " morrowvane-host '" + path + "' ...";
    }
    return "it is built for another machine (ELF machine " + std::to_string(machine) + "), and this host for " +
           ownName();
}

}  // namespace hosttool
