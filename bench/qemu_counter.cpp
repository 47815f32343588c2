// A qemu-user TCG plug-in that counts the guest instructions executed between
// entries of two marker functions, as callgrind's collection toggles do on
// x86_64: counting starts at the first instruction of `begin` and stops just
// before the first instruction of `end`. The markers are found by symbol name
// when a block is translated, so the harness needs no addresses and PIE
// programs work. Built by scripts/bench-arm against the header of the
// installed qemu's own source package.
//
//   qemu-aarch64 -plugin ./libqemu_counter.so,begin=SYM,end=SYM,out=FILE[,mix=on][,spans=FILE2] PROGRAM...
//
// FILE receives "counted N spans S"; with mix=on also the counted instructions
// by function (outside the program itself, where qemu knows no symbols, by
// address as @hex), by mnemonic, and how many of them were vector instructions.
// FILE2 receives each span's count on a line of its own, in order.

// The header declares a C interface without saying so to C++.
extern "C" {
#include <qemu-plugin.h>
}

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

QEMU_PLUGIN_EXPORT int qemu_plugin_version = QEMU_PLUGIN_VERSION;

namespace {

std::string beginSymbol, endSymbol, outPath, spansPath;
std::vector<std::uint64_t> spanCounts;  // with spans=FILE2: every span's count
bool mix = false;

// Every executed instruction adds one here, unconditionally (an inline add,
// the cheap path); the markers read it, so the span between two readings is
// what executed in between. Counting by instruction rather than by block keeps
// a block that is left part-way exact (qemu-x86_64 did that on the live path in
// one build, by 2 instructions a frame).
std::uint64_t executed = 0;
std::uint64_t spanStart = 0;
std::uint64_t counted = 0;
std::uint64_t spans = 0;
bool counting = false;

// Both markers read the counter at the same point of their own first
// instruction, so whether its add has happened yet cancels out. Only their
// addresses matter: they tell the two apart.
char beginMarker, endMarker;

void atMarker(unsigned int, void* userdata) {
    if (userdata == &beginMarker) {
        spanStart = executed;
        counting = true;
    } else if (counting) {
        counted += executed - spanStart;
        ++spans;
        if (!spansPath.empty()) spanCounts.push_back(executed - spanStart);
        counting = false;
    }
}

// The mix: one record per translated instruction address.
struct Instruction {
    std::string function;
    std::string mnemonic;
    bool vector = false;
    std::uint64_t count = 0;
};
std::unordered_map<std::uint64_t, Instruction> instructions;

void atInstruction(unsigned int, void* userdata) {
    if (counting) ++static_cast<Instruction*>(userdata)->count;
}

// An ASIMD (arm64) or NEON (armhf) data-processing instruction, or a packed
// SSE one on x86_64, from its disassembly.
bool isVector(const std::string& mnemonic, const std::string& operands) {
    for (std::size_t i = 0; i + 2 < operands.size(); ++i) {
        const char c = operands[i];
        const bool start = i == 0 || operands[i - 1] == ' ' || operands[i - 1] == ',' || operands[i - 1] == '{';
        if (!start) continue;
        // arm64: v0.4s, v1.2d ...; armhf: q0 ... q15.
        if (c == 'v' && std::isdigit(static_cast<unsigned char>(operands[i + 1]))) {
            std::size_t j = i + 1;
            while (j < operands.size() && std::isdigit(static_cast<unsigned char>(operands[j]))) ++j;
            if (j < operands.size() && operands[j] == '.') return true;
        }
        if (c == 'q' && std::isdigit(static_cast<unsigned char>(operands[i + 1]))) return true;
    }
    // armhf: an integer or single-precision element type on d registers.
    const std::size_t dot = mnemonic.find('.');
    if (mnemonic[0] == 'v' && dot != std::string::npos && operands.find('d') != std::string::npos) {
        const std::string type = mnemonic.substr(dot + 1);
        if (type != "f64" && type != "64" && type != "f32.f64" && type != "f64.f32" &&
            operands.find('s') == std::string::npos)
            return true;
    }
    // x86_64: packed single or double (addps, mulpd ...), not the scalar forms.
    const std::size_t n = mnemonic.size();
    if (n > 2 && mnemonic[n - 2] == 'p' && (mnemonic[n - 1] == 's' || mnemonic[n - 1] == 'd') &&
        mnemonic.compare(0, 3, "mov") != 0 && operands.find("xmm") != std::string::npos)
        return true;
    return false;
}

void onTranslation(qemu_plugin_id_t, struct qemu_plugin_tb* tb) {
    const std::size_t n = qemu_plugin_tb_n_insns(tb);
    const char* previous = nullptr;
    for (std::size_t i = 0; i < n; ++i) {
        struct qemu_plugin_insn* insn = qemu_plugin_tb_get_insn(tb, i);
        const char* symbol = qemu_plugin_insn_symbol(insn);
        // A function's entry: its symbol, not continued from the instruction
        // before it in the same block.
        const bool entry = symbol && (!previous || std::strcmp(previous, symbol) != 0);
        qemu_plugin_register_vcpu_insn_exec_inline(insn, QEMU_PLUGIN_INLINE_ADD_U64, &executed, 1);
        if (entry && (beginSymbol == symbol || endSymbol == symbol))
            qemu_plugin_register_vcpu_insn_exec_cb(insn, atMarker, QEMU_PLUGIN_CB_NO_REGS,
                                                   beginSymbol == symbol ? &beginMarker : &endMarker);
        previous = symbol;
        if (!mix) continue;
        Instruction& record = instructions[qemu_plugin_insn_vaddr(insn)];
        if (record.mnemonic.empty()) {
            char* text = qemu_plugin_insn_disas(insn);
            const std::string disassembly = text ? text : "?";
            std::free(text);
            const std::size_t space = disassembly.find_first_of(" \t");
            record.mnemonic = disassembly.substr(0, space);
            const std::string operands = space == std::string::npos ? "" : disassembly.substr(space + 1);
            record.vector = isVector(record.mnemonic, operands);
            // Shared libraries have no symbols here: the harness names these
            // from the program's memory map.
            char address[32];
            std::snprintf(address, sizeof address, "@%llx",
                          static_cast<unsigned long long>(qemu_plugin_insn_vaddr(insn)));
            record.function = symbol ? symbol : address;
        }
        qemu_plugin_register_vcpu_insn_exec_cb(insn, atInstruction, QEMU_PLUGIN_CB_NO_REGS, &record);
    }
}

void writeTop(std::FILE* out, const char* title, const std::map<std::string, std::uint64_t>& totals,
              std::uint64_t all, std::size_t limit) {
    std::vector<std::pair<std::uint64_t, std::string>> sorted;
    for (const auto& [name, count] : totals) sorted.emplace_back(count, name);
    std::sort(sorted.rbegin(), sorted.rend());
    std::fprintf(out, "%s\n", title);
    for (std::size_t i = 0; i < sorted.size() && i < limit; ++i)
        std::fprintf(out, "  %6.2f %%  %12llu  %s\n", all ? 100.0 * sorted[i].first / all : 0.0,
                     static_cast<unsigned long long>(sorted[i].first), sorted[i].second.c_str());
}

void onExit(qemu_plugin_id_t, void*) {
    if (!spansPath.empty()) {
        if (std::FILE* each = std::fopen(spansPath.c_str(), "w")) {
            for (std::uint64_t n : spanCounts) std::fprintf(each, "%llu\n", static_cast<unsigned long long>(n));
            std::fclose(each);
        }
    }
    std::FILE* out = outPath.empty() ? stderr : std::fopen(outPath.c_str(), "w");
    if (!out) return;
    std::fprintf(out, "counted %llu spans %llu\n", static_cast<unsigned long long>(counted),
                 static_cast<unsigned long long>(spans));
    if (mix) {
        std::map<std::string, std::uint64_t> byFunction, byMnemonic, vectorByMnemonic;
        std::uint64_t all = 0, vector = 0;
        for (const auto& [address, record] : instructions) {
            byFunction[record.function] += record.count;
            byMnemonic[record.mnemonic] += record.count;
            all += record.count;
            if (record.vector) {
                vector += record.count;
                vectorByMnemonic[record.mnemonic] += record.count;
            }
        }
        std::fprintf(out, "vector %llu of %llu\n", static_cast<unsigned long long>(vector),
                     static_cast<unsigned long long>(all));
        writeTop(out, "by function:", byFunction, all, byFunction.size());
        writeTop(out, "by mnemonic:", byMnemonic, all, byMnemonic.size());
        writeTop(out, "vector instructions by mnemonic:", vectorByMnemonic, all, 20);
    }
    if (out != stderr) std::fclose(out);
}

}  // namespace

QEMU_PLUGIN_EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t*, int argc,
                                                      char** argv) {
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::size_t eq = arg.find('=');
        const std::string key = arg.substr(0, eq), value = eq == std::string::npos ? "" : arg.substr(eq + 1);
        if (key == "begin")
            beginSymbol = value;
        else if (key == "end")
            endSymbol = value;
        else if (key == "out")
            outPath = value;
        else if (key == "mix")
            mix = value == "on";
        else if (key == "spans")
            spansPath = value;
        else {
            std::fprintf(stderr, "qemu_counter: unknown argument %s\n", arg.c_str());
            return 1;
        }
    }
    if (beginSymbol.empty() || endSymbol.empty()) {
        std::fprintf(stderr, "qemu_counter: needs begin=SYMBOL,end=SYMBOL\n");
        return 1;
    }
    qemu_plugin_register_vcpu_tb_trans_cb(id, onTranslation);
    qemu_plugin_register_atexit_cb(id, onExit, nullptr);
    return 0;
}
