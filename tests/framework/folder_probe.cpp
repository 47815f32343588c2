// A small shared library holding the folder discovery, so that a test can ask
// it, from inside a loaded library, which file it lives in.
#include <cstring>
#include <string>

#include "framework/plugin_folder.h"

namespace {

void functionInThisLibrary() {}

int copyOut(const std::string& text, char* out, int size) {
    if (size <= 0 || text.size() >= static_cast<std::size_t>(size)) return -1;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size());
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int probeOwnLibraryPath(char* out, int size) {
    return copyOut(zrn::ownLibraryPath(), out, size);
}

extern "C" __attribute__((visibility("default"))) int probeLinkerPath(char* out, int size) {
    return copyOut(zrn::libraryPathFromLinker(reinterpret_cast<const void*>(&functionInThisLibrary)), out,
                   size);
}
