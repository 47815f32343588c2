// A VST 2.4 plug-in for testing the host: it records what it is told (the
// time information of every block, each parameter change with the frame it
// arrived at, every chunk handed over) and writes the record to the file
// named by PROBE_LOG when it is closed. PROBE_MODE picks a misbehaviour,
// PROBE_AUDIO what it outputs. Every call holds the instance's lock, so that
// a host may call from several threads at once.
//
// The misbehaviours a strict host's checks must catch:
//   zero-frame-crash  crashes on a block of 0 frames
//   fixed-block       crashes on a block longer than the announced block size
//   unresumed-crash   crashes on a block before any resume
//   suspend-crash     crashes on a suspend before any resume
//   no-time-crash     crashes when the host gives no time information
//   tempo-nan         divides by the host's tempo without looking at its flag
//   overrun           writes one sample behind the end of each block
//   unwritten         never writes its second output
//   poisoned          a filter whose state keeps a NaN or an infinity forever
//   chunk-drift       its chunk counts the frames processed
//   restore-count     its chunk counts the chunks it was given
//   leak              keeps 4 KiB of every instance after it is closed
//   thread-leak       starts a thread at effOpen that never ends
//   hang-on-suspend   never returns from a suspend
//   one-record        gives every caller the same record
//   HOW-mid-render    ends the process after 200 blocks of 1024 frames: HOW
//                     is segv, abort, exit (exit(0)), _exit (_exit(0)),
//                     quit, usr1, alarm or kill (the signal raised)
//   helper-at-open    forks a helper at effOpen that lives on, holding
//                     whatever the process had open
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "probe_misbehaviour.h"
#include "vst2/vst2.h"

namespace {

constexpr int kParams = 4;
constexpr int kPrograms = 3;
const char* const kParamNames[kParams] = {"Level", "Mode", "Depth", "Dry/Wet"};
const char* const kModes[] = {"Clean", "Warm", "Hot"};

struct Program {
    char name[28];  // no padding before the values, so the chunk bytes are all defined
    float values[kParams];
};

using probe::env;

// Crashes the way a stray pointer does, without undefined behaviour here.
void crash() { std::raise(SIGSEGV); }

// What "leak" keeps: still reachable, but never given back.
std::vector<std::unique_ptr<char[]>>& kept() {
    static std::vector<std::unique_ptr<char[]>> blocks;
    return blocks;
}

struct Probe {
    std::mutex lock;
    std::string mode = env("PROBE_MODE");
    std::string audio = env("PROBE_AUDIO");
    std::string logPath = env("PROBE_LOG");
    audioMasterCallback host = nullptr;
    AEffect record{};
    Program programs[kPrograms] = {{"Init", {0.5f, 0.0f, 0.25f, 1.0f}},
                                   {"Warm Room", {0.75f, 0.5f, 0.5f, 0.5f}},
                                   {"Hot Wire", {1.0f, 1.0f, 0.75f, 0.0f}}};
    int current = 0;
    float values[kParams] = {0.5f, 0.0f, 0.25f, 1.0f};
    long long frames = 0;  // processed so far
    long blockSize = 0;    // as announced; 0 before
    bool resumed = false;  // ever
    long chunksGiven = 0;
    float filter[2] = {0.0f, 0.0f};
    std::vector<unsigned char> chunk;
    std::vector<std::string> log;
    char longText[300];

    void note(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char line[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        log.emplace_back(line);
    }

    void writeLog() {
        if (logPath.empty()) return;
        FILE* f = std::fopen(logPath.c_str(), "w");
        if (!f) return;
        for (const std::string& line : log) std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }

    std::string display(int index) const {
        char text[64];
        const float v = values[index];
        switch (index) {
            case 0: std::snprintf(text, sizeof text, "%.1f", -60.0 + 60.0 * v); break;
            case 1: std::snprintf(text, sizeof text, "%s", kModes[static_cast<int>(std::lround(v * 2.0f))]); break;
            default: std::snprintf(text, sizeof text, "%.0f", 100.0 * v); break;
        }
        return text;
    }

    // Level and Dry/Wet parse numbers, Mode its labels; Depth parses nothing.
    bool parse(int index, const char* text) {
        if (index == 1) {
            for (int i = 0; i < 3; ++i)
                if (std::strcmp(text, kModes[i]) == 0) return set(index, i / 2.0f), true;
            return false;
        }
        if (index == 2) return false;
        char* end = nullptr;
        const double x = std::strtod(text, &end);
        if (end == text) return false;
        set(index, static_cast<float>(index == 0 ? (x + 60.0) / 60.0 : x / 100.0));
        return true;
    }

    void set(int index, float v) {
        if (index < 0 || index >= kParams) return;
        values[index] = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
        note("param %lld %d %.9g", frames, index, static_cast<double>(v));
    }

    void selectProgram(int index) {
        if (index < 0 || index >= kPrograms) return;
        std::memcpy(programs[current].values, values, sizeof values);
        current = index;
        std::memcpy(values, programs[index].values, sizeof values);
        note("program %d", index);
    }

    // "PRB1", a kind byte (1 program, 0 bank), the current program (banks
    // only), then names and values.
    void buildChunk(bool program) {
        std::memcpy(programs[current].values, values, sizeof values);
        chunk.assign({'P', 'R', 'B', '1', static_cast<unsigned char>(program ? 1 : 0),
                      static_cast<unsigned char>(program ? 0 : current)});
        const int first = program ? current : 0;
        const int count = program ? 1 : kPrograms;
        for (int p = first; p < first + count; ++p) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(&programs[p]);
            chunk.insert(chunk.end(), bytes, bytes + sizeof(Program));
        }
        if (mode == "chunk-drift") {
            const auto* bytes = reinterpret_cast<const unsigned char*>(&frames);
            chunk.insert(chunk.end(), bytes, bytes + sizeof frames);
        }
        if (mode == "restore-count") chunk.push_back(static_cast<unsigned char>(chunksGiven));
    }
    long extraChunkBytes() const {
        return mode == "chunk-drift" ? static_cast<long>(sizeof frames) : mode == "restore-count" ? 1 : 0;
    }

    bool readChunk(const unsigned char* data, long size, bool program) {
        std::string hex;
        for (long i = 0; i < size && data; ++i) {
            char b[4];
            std::snprintf(b, sizeof b, "%02x", data[i]);
            hex += b;
        }
        note("setchunk %d %ld %s", program ? 1 : 0, size, hex.c_str());
        const long want = 6 + static_cast<long>(sizeof(Program)) * (program ? 1 : kPrograms) + extraChunkBytes();
        if (!data || size != want || std::memcmp(data, "PRB1", 4) != 0 || data[4] != (program ? 1 : 0)) return false;
        if (program) {
            std::memcpy(&programs[current], data + 6, sizeof(Program));
        } else {
            std::memcpy(programs, data + 6, sizeof programs);
            current = data[5] < kPrograms ? data[5] : 0;
        }
        std::memcpy(values, programs[current].values, sizeof values);
        ++chunksGiven;
        return true;
    }

    void endMidRender() {
        if (frames < 200 * 1024 || mode.size() < 11 || mode.compare(mode.size() - 11, 11, "-mid-render") != 0) return;
        const std::string how = mode.substr(0, mode.size() - 11);
        if (how == "segv") crash();
        if (how == "abort") std::abort();
        if (how == "exit") std::exit(0);
        if (how == "_exit") ::_exit(0);
        if (how == "quit") std::raise(SIGQUIT);
        if (how == "usr1") std::raise(SIGUSR1);
        if (how == "alarm") std::raise(SIGALRM);
        if (how == "kill") std::raise(SIGKILL);
    }

    void process(float** in, float** out, int n) {
        endMidRender();
        if (mode == "zero-frame-crash" && n == 0) crash();
        if (mode == "fixed-block" && n > (blockSize > 0 ? blockSize : 1024)) crash();
        if (mode == "unresumed-crash" && !resumed) crash();
        if (mode == "chatty" && n > 0) std::fprintf(stderr, "probe: %d frames\n", n);
        if (mode == "hang-in-process" && frames > 4096) std::this_thread::sleep_for(std::chrono::hours(24));
        VstTimeInfo* t = host ? reinterpret_cast<VstTimeInfo*>(host(&record, audioMasterGetTime, 0, 0x3e00, nullptr, 0.0f))
                              : nullptr;
        if (mode == "no-time-crash" && t == nullptr) crash();
        const float gain = mode == "tempo-nan" && t ? static_cast<float>(t->tempo / 120.0) : 1.0f;
        if (t) {
            note("block %lld %d %.17g %.17g %.17g %.17g %.17g %.17g %d %d %d %.17g", frames, n, t->samplePos, t->ppqPos,
                 t->tempo, t->barStartPos, t->cycleStartPos, t->cycleEndPos, t->timeSigNumerator,
                 t->timeSigDenominator, t->flags, t->sampleRate);
        } else {
            note("block %lld %d none", frames, n);
        }
        for (int c = 0; c < record.numOutputs; ++c) {
            if (mode == "unwritten" && c == 1) continue;
            for (int i = 0; i < n; ++i) {
                float v = c < record.numInputs ? in[c][i] : 0.0f;
                if (audio == "ramp") v = static_cast<float>(frames + i) / 1048576.0f * (c == 0 ? 1.0f : -1.0f);
                if (audio == "nan" && (frames + i) % 1000 == 0) v = std::nanf("");
                if (mode == "tempo-nan") v = v / gain;
                if (mode == "poisoned" && c < 2) v = filter[c] = 0.5f * filter[c] + 0.5f * v;
                if (mode == "accumulating") out[c][i] += v;
                else out[c][i] = v;
            }
            if (mode == "overrun") out[c][n] = 0.0f;
        }
        frames += n;
    }
};

Probe* probeOf(AEffect* e) { return e ? static_cast<Probe*>(e->object) : nullptr; }

void copy(void* ptr, const std::string& text, std::size_t limit) {
    if (!ptr) return;
    std::strncpy(static_cast<char*>(ptr), text.c_str(), limit);
    static_cast<char*>(ptr)[limit] = '\0';
}

VstIntPtr dispatch(Probe* p, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    const bool validParam = index >= 0 && index < kParams;
    switch (opcode) {
        case effOpen:
            p->note("open");
            if (p->mode == "helper-at-open") probe::forkLingeringHelper();
            if (p->mode == "thread-leak") probe::leaveAThreadRunning();
            return 0;
        case effSetSampleRate: p->note("samplerate %.17g", static_cast<double>(opt)); return 0;
        case effSetBlockSize:
            p->note("blocksize %ld", static_cast<long>(value));
            p->blockSize = static_cast<long>(value);
            return 0;
        case effMainsChanged:
            p->note("mains %ld", static_cast<long>(value));
            if (value == 0 && p->mode == "suspend-crash" && !p->resumed) crash();
            if (value == 0 && p->mode == "hang-on-suspend") std::this_thread::sleep_for(std::chrono::hours(24));
            if (value != 0) p->resumed = true;
            return 0;
        case effStartProcess: p->note("start"); return 0;
        case effStopProcess: p->note("stop"); return 0;
        case effSetProgram: p->selectProgram(static_cast<int>(value)); return 0;
        case effGetProgram: return p->current;
        case effSetProgramName:
            if (ptr) {
                std::memset(p->programs[p->current].name, 0, sizeof p->programs[p->current].name);
                std::snprintf(p->programs[p->current].name, 25, "%s", static_cast<char*>(ptr));
            }
            return 0;
        case effGetProgramName: copy(ptr, p->programs[p->current].name, 24); return 0;
        case effGetProgramNameIndexed:
            if (index < 0 || index >= kPrograms) return 0;
            copy(ptr, p->programs[index].name, 24);
            return 1;
        case effGetParamName:
            if (!validParam) return 0;
            if (p->mode == "long-texts") {
                std::memset(ptr, 'x', 200);
                static_cast<char*>(ptr)[200] = '\0';
                return 0;
            }
            copy(ptr, kParamNames[index], 31);
            return 0;
        case effGetParamLabel: if (validParam) copy(ptr, index == 0 ? "dB" : index == 1 ? "" : "%", 31); return 0;
        case effGetParamDisplay: if (validParam) copy(ptr, p->display(index), 31); return 0;
        case effString2Parameter: return validParam && ptr && p->parse(index, static_cast<const char*>(ptr)) ? 1 : 0;
        case effCanBeAutomated: return validParam ? 1 : 0;
        case effGetParameterProperties: {
            if (index != 1 || !ptr) return 0;
            auto* props = static_cast<VstParameterProperties*>(ptr);
            props->flags = kVstParameterUsesIntegerMinMax | kVstParameterUsesIntStep;
            props->minInteger = 0;
            props->maxInteger = 2;
            return 1;
        }
        case effGetChunk: {
            p->note("getchunk %d", index);
            if (p->mode == "bad-chunk") {
                *static_cast<void**>(ptr) = p->longText;
                return VstIntPtr{1} << 30;
            }
            p->buildChunk(index != 0);
            *static_cast<void**>(ptr) = p->chunk.data();
            return static_cast<VstIntPtr>(p->chunk.size());
        }
        case effSetChunk:
            return p->readChunk(static_cast<const unsigned char*>(ptr), static_cast<long>(value), index != 0) ? 1 : 0;
        case effGetEffectName: copy(ptr, "Probe", 32); return 1;
        case effGetVendorString: copy(ptr, "Test Bench", 64); return 1;
        case effGetProductString: copy(ptr, "Probe", 64); return 1;
        case effGetVendorVersion: return 7;
        case effGetPlugCategory: return kPlugCategEffect;
        case effGetVstVersion: return kVstVersion;
        case effCanDo: return ptr && std::strcmp(static_cast<const char*>(ptr), "receiveVstTimeInfo") == 0 ? 1 : 0;
        default: return 0;
    }
}

VstIntPtr dispatcher(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    Probe* p = probeOf(e);
    if (!p) return 0;
    if (opcode == effClose) {
        // The host calls nothing else while it closes.
        if (p->mode == "one-record") return 0;  // others may still hold the record
        p->note("close");
        p->writeLog();
        if (p->mode == "leak") kept().emplace_back(new char[4096]);
        // Kept by every instance, ten at a time twice as much as the ten
        // before: from one run of ten to the next the growth differs, as a
        // cache's or an allocator's does.
        static int closed = 0;
        if (p->mode == "uneven-leak") kept().emplace_back(new char[4096 * (1 + (closed++ / 10) % 2)]);
        delete p;
        return 0;
    }
    const std::lock_guard<std::mutex> hold(p->lock);
    return dispatch(p, opcode, index, value, ptr, opt);
}

void setParameter(AEffect* e, VstInt32 index, float value) {
    Probe* p = probeOf(e);
    if (!p) return;
    const std::lock_guard<std::mutex> hold(p->lock);
    p->set(index, value);
}

float getParameter(AEffect* e, VstInt32 index) {
    Probe* p = probeOf(e);
    if (!p) return 0.0f;
    const std::lock_guard<std::mutex> hold(p->lock);
    return index >= 0 && index < kParams ? p->values[index] : 0.0f;
}

void processReplacing(AEffect* e, float** in, float** out, VstInt32 n) {
    Probe* p = probeOf(e);
    if (!p) return;
    const std::lock_guard<std::mutex> hold(p->lock);
    p->process(in, out, n);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host) {
    const std::string mode = env("PROBE_MODE");
    if (mode == "decline") return nullptr;
    if (mode == "throwing-entry") throw std::runtime_error("probe refuses");
    // A host rejects a broken record without closing it, so the broken modes
    // hand out one probe that lives as long as the library instead of leaking.
    static Probe rejected;
    const bool broken = mode == "bad-magic" || mode == "no-dispatcher" || mode == "absurd-counts" ||
                        mode == "negative-inputs";
    static Probe* shared = nullptr;
    if (mode == "one-record" && shared != nullptr) return &shared->record;
    Probe* p = broken ? &rejected : new Probe;
    if (mode == "one-record") shared = p;
    p->host = host;
    if (host) p->note("version %ld", static_cast<long>(host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f)));
    AEffect& r = p->record;
    r.magic = mode == "bad-magic" ? vstFourCC('X', 's', 't', 'P') : kEffectMagic;
    r.dispatcher = mode == "no-dispatcher" ? nullptr : &dispatcher;
    r.setParameter = &setParameter;
    r.getParameter = &getParameter;
    r.numPrograms = kPrograms;
    r.numParams = mode == "absurd-counts" ? (1 << 30) : kParams;
    const bool mono = mode == "mono";
    r.numInputs = mode == "negative-inputs" ? -2 : mono ? 1 : 2;
    r.numOutputs = mono ? 1 : 2;
    r.flags = effFlagsCanReplacing | (mode == "values" ? 0 : effFlagsProgramChunks);
    r.ioRatio = 1.0f;
    r.object = p;
    r.uniqueID = vstFourCC('P', 'r', 'b', '1');
    r.version = 3;
    if (mode == "accumulating") {
        r.process = &processReplacing;
        r.flags &= ~effFlagsCanReplacing;
    } else if (mode != "no-audio") {
        r.processReplacing = &processReplacing;
    }
    return &r;
}
