#include "framework/plugin_folder.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

// Only a readable regular file (or a link to one) marks a package. The open
// never blocks, so a FIFO or a device under that name cannot stall the first
// preparation of every instance in the process.
bool markerIn(const std::string& folder) {
    const int fd = open((folder + "/plugin.json").c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat status {};
    const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    close(fd);
    return regular;
}

bool isOctalDigit(char c) { return c >= '0' && c <= '7'; }

// The kernel writes a newline in a mapped path as "\012" and leaves other
// bytes, backslashes too, as they are; so "\ooo" is decoded here and the
// result trusted only when it is the mapped file itself.
std::string decodedMapsPath(const std::string& path) {
    std::string decoded;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '\\' && i + 3 < path.size() && isOctalDigit(path[i + 1]) && isOctalDigit(path[i + 2]) &&
            isOctalDigit(path[i + 3])) {
            decoded += static_cast<char>((path[i + 1] - '0') * 64 + (path[i + 2] - '0') * 8 + (path[i + 3] - '0'));
            i += 3;
        } else {
            decoded += path[i];
        }
    }
    return decoded;
}

bool isMappedFile(const std::string& path, unsigned major, unsigned minor, unsigned long long inode) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && status.st_ino == inode && status.st_dev == makedev(major, minor);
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
        unsigned major = 0;
        unsigned minor = 0;
        unsigned long long inode = 0;
        int pathOffset = 0;
        const int fields = std::sscanf(line, "%llx-%llx %7s %*s %x:%x %llu %n", &start, &end, permissions,
                                       &major, &minor, &inode, &pathOffset);
        if (fields < 3 || pathOffset <= 0) continue;
        if (a < start || a >= end) continue;

        std::string path = line + pathOffset;
        while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
        // The kernel marks a mapping whose file was replaced after loading.
        if (endsWith(path, " (deleted)")) path.resize(path.size() - std::strlen(" (deleted)"));
        if (path.find('\\') == std::string::npos) return path;
        // Ambiguous text: the dynamic linker's name is asked instead.
        path = decodedMapsPath(path);
        return isMappedFile(path, major, minor, inode) ? path : std::string();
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
