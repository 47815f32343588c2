/*
 * Loads a plug-in library, creates its effect and stands between the host and the plug-in's
 * function pointers. PluginLibrary owns the library handle and finds the entry point; Plugin calls
 * that entry, checks the record it returns and sends effClose when done. The library must outlive
 * the Plugin, because closing still runs code inside it. Exceptions from the plug-in are caught
 * here: control calls then count as unanswered, while loading and audio processing fail with a
 * message.
 */
#include "tools/vst/plugin_library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/core/host_error.h"
#include "tools/vst/elf_machine.h"

namespace hosttool {

namespace {

// Counts above these are a broken record, not a big plug-in.
constexpr VstInt32 kMaxChannels = 256;
constexpr VstInt32 kMaxParams = 65536;
constexpr VstInt32 kMaxPrograms = 65536;
// Text answers get this much room: plug-ins are known to overrun the
// interface's short limits.
constexpr std::size_t kTextBuffer = 1024;

// The cast makes a negative value print as its bit pattern: -1 becomes 0xffffffff.
std::string hex(VstInt32 value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(value));
    return text;
}

}  // namespace

PluginLibrary::PluginLibrary(const std::string& path) : path_(path) {
    struct stat info {};
    // Checked before dlopen so that a missing file or a folder gets a message of its own.
    if (::stat(path.c_str(), &info) != 0)
        fail(ExitCode::PluginLoad, "plug-in '" + path + "': " + std::strerror(errno));
    if (!S_ISREG(info.st_mode)) fail(ExitCode::PluginLoad, "plug-in '" + path + "' is not a file");
    // dlopen searches the library path for names without a slash.
    const std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW makes an unresolved function fail here and not at its first call during a render;
    // RTLD_LOCAL keeps the plug-in's symbols from serving libraries loaded later.
    handle_ = ::dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        // dlerror reports only the latest error and clears it, so it is fetched before anything
        // else runs.
        const char* why = ::dlerror();
        const std::string foreign = foreignArchitecture(path);
        if (!foreign.empty()) fail(ExitCode::PluginLoad, "cannot load plug-in '" + path + "': " + foreign);
        fail(ExitCode::PluginLoad, "'" + path + "' is not a loadable plug-in library: " + (why ? why : "dlopen failed"));
    }
    void* symbol = ::dlsym(handle_, "VSTPluginMain");
    // Libraries from before VST 2.4 name the same entry point "main".
    if (symbol == nullptr) symbol = ::dlsym(handle_, "main");
    if (symbol == nullptr) {
        ::dlclose(handle_);
        // A constructor that throws gets no destructor call, so the handle has to be closed here
        // before failing.
        handle_ = nullptr;
        fail(ExitCode::PluginLoad, "'" + path + "' is not a VST 2.4 plug-in: it has no VSTPluginMain");
    }
    entry_ = reinterpret_cast<EntryPoint>(symbol);
}

PluginLibrary::~PluginLibrary() {
    if (handle_ != nullptr) ::dlclose(handle_);
}

// "a/b.so" gives "a", "/b.so" gives "/" and "b.so" gives ".".
std::string PluginLibrary::folder() const {
    const auto slash = path_.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path_.substr(0, slash);
}

// The plug-in may call back while its entry point runs, so the object answering `callback` must
// exist before this.
Plugin::Plugin(const PluginLibrary& library, audioMasterCallback callback) {
    AEffect* e = nullptr;
    try {
        e = library.entry()(callback);
    } catch (...) {
        fail(ExitCode::PluginLoad, "the plug-in failed while loading (VSTPluginMain threw)");
    }
    if (e == nullptr) fail(ExitCode::PluginLoad, "the plug-in declined to load (VSTPluginMain gave no effect)");
    // A record that fails these checks is left alone: calling into it, even
    // to close it, could crash.
    if (e->magic != kEffectMagic)
        fail(ExitCode::PluginLoad, "the plug-in's effect record has magic " + hex(e->magic) + ", not 'VstP'");
    if (e->dispatcher == nullptr) fail(ExitCode::PluginLoad, "the plug-in's effect record has no dispatcher");
    // Negative counts are refused as well as large ones, because the counts later bound loops and
    // index checks.
    const auto checkCount = [](const char* what, VstInt32 count, VstInt32 limit) {
        if (count < 0 || count > limit)
            fail(ExitCode::PluginLoad, std::string("the plug-in's effect record claims ") + std::to_string(count) +
                                           " " + what + ", which cannot be right");
    };
    checkCount("inputs", e->numInputs, kMaxChannels);
    checkCount("outputs", e->numOutputs, kMaxChannels);
    checkCount("parameters", e->numParams, kMaxParams);
    checkCount("programs", e->numPrograms, kMaxPrograms);
    // Set only after the checks have passed, so the other methods never meet a record that failed
    // them.
    effect_ = e;
    // The counts are copied, so later range checks use the numbers verified above even if the
    // plug-in changes its record.
    numInputs_ = e->numInputs;
    numOutputs_ = e->numOutputs;
    // Parameters need both callbacks; without them the plug-in has none to us.
    numParams_ = (e->setParameter != nullptr && e->getParameter != nullptr) ? e->numParams : 0;
    numPrograms_ = e->numPrograms;
}

Plugin::~Plugin() { close(); }

// Can be called repeatedly, and the destructor calls it as well. closed_ is set first so that a
// nested call returns at once; effect_ is cleared last because dispatch needs it to send effClose.
void Plugin::close() {
    if (closed_ || effect_ == nullptr) return;
    closed_ = true;
    dispatch(effClose);
    effect_ = nullptr;
}

bool Plugin::canProcess() const {
    return effect_->processReplacing != nullptr || effect_->process != nullptr;
}

// Zero is also what a plug-in answers to an opcode it doesn't know, so callers treat a closed or
// throwing plug-in as one that gives no answer.
VstIntPtr Plugin::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    if (effect_ == nullptr) return 0;
    try {
        return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
    } catch (...) {
        return 0;
    }
}

std::string Plugin::text(VstInt32 opcode, VstInt32 index) {
    VstIntPtr ignored = 0;
    return text(opcode, index, ignored);
}

// `answer` lets the caller tell an empty text from a question not answered, as programNames does.
// The last byte is forced to zero, so an answer that fills the buffer still ends inside it.
std::string Plugin::text(VstInt32 opcode, VstInt32 index, VstIntPtr& answer) {
    std::vector<char> buffer(kTextBuffer, '\0');
    answer = dispatch(opcode, index, 0, buffer.data());
    buffer.back() = '\0';
    return std::string(buffer.data());
}

float Plugin::parameter(int index) {
    if (index < 0 || index >= numParams_) return 0.0f;
    try {
        return effect_->getParameter(effect_, index);
    } catch (...) {
        return 0.0f;
    }
}

void Plugin::setParameter(int index, float value) {
    // Whatever a file or a plug-in answer held, only values in 0..1 go out.
    if (index < 0 || index >= numParams_ || !std::isfinite(value)) return;
    // std::clamp would pass a NaN through, which is why the test for finite values comes first.
    value = std::clamp(value, 0.0f, 1.0f);
    try {
        effect_->setParameter(effect_, index, value);
    } catch (...) {
    }
}

// The program number travels in the value argument, not in the index. The range isn't checked
// here, so callers pass a number below numPrograms().
void Plugin::setProgram(int index) {
    dispatch(effBeginSetProgram);
    dispatch(effSetProgram, 0, index);
    dispatch(effEndSetProgram);
}

// `outputs` must hold a buffer of at least `frames` floats for each output. A plug-in with neither
// callback leaves the buffers untouched, so canProcess() is to be asked first.
void Plugin::process(float** inputs, float** outputs, int frames) {
    try {
        if (effect_->processReplacing != nullptr) {
            effect_->processReplacing(effect_, inputs, outputs, frames);
        } else if (effect_->process != nullptr) {
            // The old accumulating call adds into its outputs.
            for (int c = 0; c < numOutputs_; ++c) std::memset(outputs[c], 0, sizeof(float) * frames);
            effect_->process(effect_, inputs, outputs, frames);
        }
    } catch (...) {
        // Unlike the control calls, this one can't pass for unanswered: the buffers may be half
        // written, so the run fails.
        fail(ExitCode::Failure, "the plug-in failed while processing audio");
    }
}

}  // namespace hosttool
