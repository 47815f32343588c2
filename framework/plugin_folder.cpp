#include "framework/plugin_folder.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace zrn {

namespace {

// Its address lies inside whichever library (or executable) this file is
// linked into; internal linkage keeps that address local, never a stub
// elsewhere.
__attribute__((noinline)) void locationMarker() {}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Hosts and users hand over Windows-style paths too; the result keeps the
// root "/" but never a trailing separator otherwise.
void normalisePath(std::string& path) {
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
}

bool endsWith(const std::string& text, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

bool markerIn(const std::string& folder) {
    const File file(std::fopen((folder + "/plugin.json").c_str(), "rb"));
    return file != nullptr;
}

}  // namespace

const std::string& pluginFolder() noexcept {
    // An empty string needs no allocation, so the fallback cannot throw.
    static const std::string folder = []() noexcept {
        try {
            return discoverPluginFolder();
        } catch (...) {
            return std::string();
        }
    }();
    return folder;
}

std::string discoverPluginFolder() {
    std::string folder = folderFromSetting(std::getenv("ZRN_PLUGIN_FOLDER"));
    if (!folder.empty()) return folder;
    return pluginFolderForLibrary(ownLibraryPath());
}

std::string folderFromSetting(const char* value) {
    if (value == nullptr || value[0] == '\0') return {};
    std::string folder = value;
    normalisePath(folder);
    return folder;
}

std::string pluginFolderForLibrary(std::string libraryPath) {
    normalisePath(libraryPath);
    if (libraryPath.empty()) return {};
    const std::string dir = parentFolder(libraryPath);

    const std::string contents = parentFolder(dir);
    if (lastPathComponent(dir) == "MacOS" && lastPathComponent(contents) == "Contents") {
        return contents + "/Resources";
    }

    // The library's folder and at most three above it, nearest first.
    std::string candidate = dir;
    for (int level = 0; level < 4 && !candidate.empty(); ++level) {
        if (markerIn(candidate)) return candidate;
        std::string next = parentFolder(candidate);
        if (next == candidate) break;
        candidate = std::move(next);
    }

    if (lastPathComponent(dir) == "VST") return parentFolder(dir);
    return dir;
}

std::string ownLibraryPath() {
    const void* marker = reinterpret_cast<const void*>(&locationMarker);
    std::string path;
    if (const File maps{std::fopen("/proc/self/maps", "r")}) {
        path = libraryPathFromMaps(maps.get(), reinterpret_cast<std::uintptr_t>(marker));
    }
    if (!path.empty()) return path;
    return libraryPathFromLinker(marker);
}

std::string libraryPathFromMaps(std::FILE* maps, std::uintptr_t address) {
    const unsigned long long a = address;
    char line[4608];
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long long start = 0;
        unsigned long long end = 0;
        char permissions[8] = {};
        int pathOffset = 0;
        const int fields = std::sscanf(line, "%llx-%llx %7s %*s %*s %*s %n", &start, &end,
                                       permissions, &pathOffset);
        if (fields < 3 || pathOffset <= 0) continue;
        if (a < start || a >= end) continue;

        std::string path = line + pathOffset;
        while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
        // The kernel marks a mapping whose file was replaced after loading.
        if (endsWith(path, " (deleted)")) path.resize(path.size() - std::strlen(" (deleted)"));
        return path;
    }
    return {};
}

std::string libraryPathFromLinker(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
    return withWorkingDirectory(info.dli_fname);
}

std::string withWorkingDirectory(const std::string& name) {
    if (name.empty() || name.front() == '/') return name;
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) return name;
    return std::string(cwd) + "/" + name;
}

std::string parentFolder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string lastPathComponent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return path;
    return path.substr(slash + 1);
}

}  // namespace zrn
