// Finding the plug-in's folder: the environment setting, the installation
// layouts around a library path, the maps listing and the linker fallback.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/plugin_folder.h"
#include "support/temp_folder.h"

using testing_host::TempFolder;

namespace {

// Resolves symbolic links, so that two spellings of one file compare equal. A missing file gives a
// text naming it, which makes the failed comparison readable instead of ending the test with an
// exception.
std::string canonical(const std::string& path) {
    std::error_code ignored;
    const std::filesystem::path p = std::filesystem::canonical(path, ignored);
    return p.empty() ? "(no such file: " + path + ")" : p.string();
}

// Sets or clears ZRN_PLUGIN_FOLDER for one test and puts the old value back.
class FolderSetting {
public:
    // A null value removes the variable, while "" sets it to an empty text; the setting cases test
    // both.
    explicit FolderSetting(const char* value) {
        // The old value is copied before the change, because setenv and unsetenv may invalidate
        // the pointer getenv returned.
        if (const char* old = getenv(kName)) previous_ = old;
        if (value != nullptr) {
            setenv(kName, value, 1);
        } else {
            unsetenv(kName);
        }
    }
    ~FolderSetting() {
        if (previous_) {
            setenv(kName, previous_->c_str(), 1);
        } else {
            unsetenv(kName);
        }
    }

private:
    static constexpr const char* kName = "ZRN_PLUGIN_FOLDER";
    // Empty optional means the variable was not set, which the destructor must tell apart from a
    // variable set to "".
    std::optional<std::string> previous_;
};

// Changes the working directory of the whole process, not just of one thread, until the object
// goes out of scope.
class WorkingDirectory {
public:
    // The old directory is recorded in the initialiser list, before the change. If the change
    // fails it throws, and the process stays where it was.
    explicit WorkingDirectory(const std::string& path) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~WorkingDirectory() {
        // The overload with an error code is used because an exception leaving a destructor would
        // end the program.
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
    }

private:
    std::filesystem::path previous_;
};

// ---------------------------------------------------------------------------

struct PathCase {
    const char* path;
    // Empty when the path has no slash at all, which is different from "/" for a file in the root.
    const char* parent;
    const char* last;
};

class PathOperations : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathOperations, SplitAtTheLastSlash) {
    const PathCase& c = GetParam();
    EXPECT_EQ(zrn::parentFolder(c.path), c.parent) << '"' << c.path << '"';
    EXPECT_EQ(zrn::lastPathComponent(c.path), c.last) << '"' << c.path << '"';
}

// A trailing slash is not stripped here: "/a/b/" has the parent "/a/b" and an empty last
// component. Repeated slashes before the name collapse, so the parent of "//lib.so" is "/".
INSTANTIATE_TEST_SUITE_P(Cases, PathOperations,
                         ::testing::Values(PathCase{"", "", ""},
                                           PathCase{"lib.so", "", "lib.so"},
                                           PathCase{"/", "/", ""},
                                           PathCase{"/lib.so", "/", "lib.so"},
                                           PathCase{"//lib.so", "/", "lib.so"},
                                           PathCase{"/a/b/lib.so", "/a/b", "lib.so"},
                                           PathCase{"/a/b/", "/a/b", ""},
                                           PathCase{"a/b", "a", "b"}));

// ---------------------------------------------------------------------------
// Layouts. '@' at the start of a path stands for a fresh folder three levels
// deep inside a temporary folder, so that no search of four folders ever
// leaves the temporary folder. Markers name folders that get a "plugin.json".

struct LayoutCase {
    const char* what;
    // Only a name: the test creates the marker folders but never this file, so the result must
    // follow from the path and the markers.
    const char* library;
    std::vector<const char*> markers;
    const char* expected;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.what; }

// GoogleTest builds a new fixture for each case, so markers made for one layout cannot be found by
// another.
class Layouts : public ::testing::TestWithParam<LayoutCase> {
protected:
    // Only a leading '@' is replaced: "@/pkg" becomes base_ + "/pkg" and "@" alone becomes base_.
    // Absolute, relative and empty paths pass through unchanged.
    std::string resolve(const std::string& p) const {
        return !p.empty() && p[0] == '@' ? base_ + p.substr(1) : p;
    }
    // Must stay declared before base_, whose initialiser uses it; members are initialised in the
    // order of declaration.
    TempFolder temp_;
    const std::string base_ = temp_.makeFolder("t/u/v");
};

TEST_P(Layouts, GiveThePluginFolder) {
    const LayoutCase& c = GetParam();
    for (const char* marker : c.markers) {
        const std::string folder = resolve(marker);
        std::filesystem::create_directories(folder);
        // The temporary stream is destroyed at the end of the statement, so the file is written
        // and closed before the search starts.
        std::ofstream(folder + "/plugin.json") << "{}";
    }
    EXPECT_EQ(zrn::pluginFolderForLibrary(resolve(c.library)), resolve(c.expected)) << c.what;
}

// The cases fix an order of precedence: a Contents/MacOS bundle first, even if its Resources
// folder does not exist, then the nearest marker, then the parent of a folder named VST, then the
// library's own folder. The marker search covers that own folder and three above it. For
// "@/r/q/p/pkg/bin/lib.so" these are bin, pkg, p and q, so a marker in r is missed and the result
// is bin's path.
INSTANTIATE_TEST_SUITE_P(
    Cases, Layouts,
    ::testing::Values(
        LayoutCase{"bundle, Resources not there", "@/X.bundle/Contents/MacOS/lib.so", {}, "@/X.bundle/Contents/Resources"},
        LayoutCase{"bundle wins over a marker", "@/X.bundle/Contents/MacOS/lib.so", {"@/X.bundle/Contents/MacOS", "@/X.bundle"}, "@/X.bundle/Contents/Resources"},
        LayoutCase{"MacOS without Contents is no bundle", "@/a/MacOS/lib.so", {}, "@/a/MacOS"},
        LayoutCase{"MacOS without Contents searches from MacOS", "@/a/MacOS/lib.so", {"@/a"}, "@/a"},
        LayoutCase{"names are case-sensitive: contents", "@/a/contents/MacOS/lib.so", {}, "@/a/contents/MacOS"},
        LayoutCase{"no marker: the library's folder", "@/pkg/bin/lib.so", {}, "@/pkg/bin"},
        LayoutCase{"marker beside the library", "@/pkg/bin/lib.so", {"@/pkg/bin"}, "@/pkg/bin"},
        LayoutCase{"marker one level up", "@/pkg/bin/lib.so", {"@/pkg"}, "@/pkg"},
        LayoutCase{"marker two levels up", "@/p/pkg/bin/lib.so", {"@/p"}, "@/p"},
        LayoutCase{"marker three levels up", "@/q/p/pkg/bin/lib.so", {"@/q"}, "@/q"},
        LayoutCase{"marker four levels up is not seen", "@/r/q/p/pkg/bin/lib.so", {"@/r"}, "@/r/q/p/pkg/bin"},
        LayoutCase{"nearest marker first", "@/p/pkg/bin/lib.so", {"@/p", "@/p/pkg"}, "@/p/pkg"},
        LayoutCase{"marker below the library is not seen", "@/pkg/lib.so", {"@/pkg/bin"}, "@/pkg"},
        LayoutCase{"VST folder gives its parent", "@/opt/VST/lib.so", {}, "@/opt"},
        LayoutCase{"marker wins over VST", "@/opt/VST/lib.so", {"@/opt/VST"}, "@/opt/VST"},
        LayoutCase{"marker above VST", "@/opt/VST/lib.so", {"@"}, "@"},
        LayoutCase{"VST only as the library's own folder", "@/VST/sub/lib.so", {}, "@/VST/sub"},
        LayoutCase{"names are case-sensitive: vst", "@/opt/vst/lib.so", {}, "@/opt/vst"},
        LayoutCase{"backslashes in the library path", "@/pkg\\bin\\lib.so", {"@/pkg"}, "@/pkg"},
        LayoutCase{"trailing separators on the library path", "@/pkg/bin/lib.so//", {"@/pkg"}, "@/pkg"},
        LayoutCase{"bundle at the top of the tree", "/a/X.bundle/Contents/MacOS/lib.so", {}, "/a/X.bundle/Contents/Resources"},
        LayoutCase{"VST at the root", "/VST/lib.so", {}, "/"},
        LayoutCase{"library in the root", "/lib.so", {}, "/"},
        LayoutCase{"no folder in the name", "lib.so", {}, ""},
        LayoutCase{"no library", "", {}, ""}));

TEST(RelativeLibraryName, IsJoinedToTheWorkingDirectory) {
    TempFolder temp;
    temp.makeFile("pkg/plugin.json", "{}");
    const std::string bin = temp.makeFolder("pkg/bin");
    // Declared after temp and therefore destroyed first, so the process has left the folder before
    // temp's destructor runs.
    const WorkingDirectory cwd(bin);

    // A bare "lib.so" has no folder to search from and would give "", as the layout cases show;
    // joined to the working directory it leads to the marker in pkg.
    const std::string library = zrn::withWorkingDirectory("lib.so");
    EXPECT_EQ(library, bin + "/lib.so");
    EXPECT_EQ(zrn::pluginFolderForLibrary(library), temp.path() + "/pkg");

    EXPECT_EQ(zrn::withWorkingDirectory("/abs/lib.so"), "/abs/lib.so");
    // An empty name stays empty, so that "no library" does not turn into the working directory.
    EXPECT_EQ(zrn::withWorkingDirectory(""), "");
}

// ---------------------------------------------------------------------------

struct SettingCase {
    const char* what;
    const char* value;  // nullptr: not set
    const char* expected;  // nullptr: the folder derived from the library
};

void PrintTo(const SettingCase& c, std::ostream* os) { *os << c.what; }

class Setting : public ::testing::TestWithParam<SettingCase> {};

TEST_P(Setting, NamesTheFolderOutright) {
    const SettingCase& c = GetParam();
    // Lives until the end of the test, so the expected folder and the discovered one are worked
    // out under the same setting.
    const FolderSetting setting(c.value);
    // Without a usable setting the answer depends on where this test executable was built, so it
    // is derived from its own path instead of being written in the table.
    const std::string expected =
        c.expected != nullptr ? std::string(c.expected) : zrn::pluginFolderForLibrary(zrn::ownLibraryPath());
    // Asks discoverPluginFolder(), which looks again on every call; pluginFolder() keeps its first
    // answer and could serve only one case.
    EXPECT_EQ(zrn::discoverPluginFolder(), expected) << c.what;
}

// Backslashes become slashes and trailing separators go, but a lone separator stays as the root
// "/". The double slash in front of a network share is kept. The named folder is used even if it
// does not exist.
INSTANTIATE_TEST_SUITE_P(
    Cases, Setting,
    ::testing::Values(
        SettingCase{"plain folder", "/opt/plugins/morrowvane", "/opt/plugins/morrowvane"},
        SettingCase{"Windows style with a trailing backslash", "C:\\Audio\\Plug-Ins\\Morrowvane\\", "C:/Audio/Plug-Ins/Morrowvane"},
        SettingCase{"network share", "\\\\host\\share\\vst\\\\", "//host/share/vst"},
        SettingCase{"trailing slashes", "/opt/morrowvane///", "/opt/morrowvane"},
        SettingCase{"the root", "/", "/"},
        SettingCase{"a backslash for the root", "\\", "/"},
        SettingCase{"not checked for existence", "/no/such/folder", "/no/such/folder"},
        SettingCase{"empty is ignored", "", nullptr},
        SettingCase{"unset", nullptr, nullptr}));

// This must be the first use of pluginFolder() in the process. An earlier call would already have
// fixed another folder, and the comparisons with first would fail.
TEST(PluginFolder, IsDiscoveredOncePerProcess) {
    const std::string first = "/first/folder";
    // Holds addresses rather than copies, so the test can show that the threads got one shared
    // string and not four equal ones.
    std::vector<const std::string*> seen(4, nullptr);
    {
        const FolderSetting setting(first.c_str());
        std::vector<std::thread> threads;
        // Each thread writes only its own element, and the vector is not resized while they run,
        // so the references stay valid.
        for (auto& s : seen) threads.emplace_back([&s] { s = &zrn::pluginFolder(); });
        // The threads must be finished before the setting goes out of scope, because changing the
        // environment while another thread reads it is a data race.
        for (auto& t : threads) t.join();
    }
    for (const std::string* s : seen) {
        ASSERT_EQ(s, seen[0]);
        EXPECT_EQ(*s, first);
    }
    // Discovery would now give another folder, so an unchanged answer shows that the first one was
    // kept.
    const FolderSetting later("/second/folder");
    EXPECT_EQ(zrn::pluginFolder(), first);
}

// ---------------------------------------------------------------------------

struct MapsCase {
    const char* what;
    const char* text;
    std::uintptr_t address;
    // An empty text means that no mapped file holds the address.
    const char* expected;
};

void PrintTo(const MapsCase& c, std::ostream* os) { *os << c.what; }

class Maps : public ::testing::TestWithParam<MapsCase> {};

TEST_P(Maps, GiveThePathOfTheMappingHoldingTheAddress) {
    const MapsCase& c = GetParam();
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fputs(c.text, f);
    // Moves back to the start for reading; C also requires a repositioning or flush between
    // writing and reading on one stream.
    std::rewind(f);
    EXPECT_EQ(zrn::libraryPathFromMaps(f, c.address), c.expected) << c.what;
    std::fclose(f);
}

// The library has two adjoining mappings and a space in its path. The listing also holds a mapping
// without a name, and a gap from 00031000 to 40000000 for the unmapped address.
constexpr const char* kListing =
    "00010000-00011000 r--p 00000000 08:02 4711       /usr/bin/host\n"
    "00011000-00020000 r-xp 00001000 08:02 4711       /usr/bin/host\n"
    "00020000-00030000 rw-p 00000000 00:00 0          [heap]\n"
    "00030000-00031000 rw-p 00000000 00:00 0\n"
    "40000000-40002000 r--p 00000000 08:02 815        /opt/My Plugins/lib.so\n"
    "40002000-40008000 r-xp 00002000 08:02 815        /opt/My Plugins/lib.so\n";

// The end of a range is exclusive: 0x40002000 belongs to the second library mapping, while
// 0x40008000 belongs to none and gives "". The " (deleted)" suffix and a carriage return are not
// part of the path. Among the unreadable lines, two carry a range that holds the address but no
// path, so the search must go on past them to the complete line.
INSTANTIATE_TEST_SUITE_P(
    Cases, Maps,
    ::testing::Values(
        MapsCase{"code of the library, path with a space", kListing, 0x40003000, "/opt/My Plugins/lib.so"},
        MapsCase{"first address of a mapping", kListing, 0x40002000, "/opt/My Plugins/lib.so"},
        MapsCase{"the executable", kListing, 0x00011234, "/usr/bin/host"},
        MapsCase{"end address is outside", kListing, 0x40008000, ""},
        MapsCase{"not mapped", kListing, 0x30000000, ""},
        MapsCase{"mapping without a file", kListing, 0x00030010, ""},
        MapsCase{"file replaced after loading",
                 "40000000-40008000 r-xp 00000000 08:02 815 /opt/pkg/lib.so (deleted)\n", 0x40001000,
                 "/opt/pkg/lib.so"},
        MapsCase{"carriage return before the newline",
                 "40000000-40008000 r-xp 00000000 08:02 815 /opt/pkg/lib.so\r\n", 0x40001000,
                 "/opt/pkg/lib.so"},
        MapsCase{"last line without a newline", "40000000-40008000 r-xp 00000000 08:02 815 /opt/pkg/lib.so",
                 0x40001000, "/opt/pkg/lib.so"},
        MapsCase{"unreadable lines are skipped",
                 "garbage\n40000000-40008000\n40000000-40008000 r-xp\n"
                 "40000000-40008000 r-xp 00000000 08:02 815 /opt/pkg/lib.so\n",
                 0x40001000, "/opt/pkg/lib.so"},
        MapsCase{"empty listing", "", 0x40001000, ""}));

// ---------------------------------------------------------------------------

void functionInThisExecutable() {}

TEST(OwnLibraryPath, IsTheFileHoldingTheCode) {
    const std::string path = zrn::ownLibraryPath();
    ASSERT_FALSE(path.empty());
    // Checked on the raw path, since canonical() would turn a relative path into an absolute one
    // and hide the difference.
    EXPECT_EQ(path[0], '/') << path;
    EXPECT_EQ(canonical(path), canonical(TEST_EXECUTABLE_PATH));
}

// Passes the address of a function defined in this executable, because the address decides which
// file is named. Both ways of finding the path must agree on the same file.
TEST(OwnLibraryPath, LinkerFallbackFindsTheSameFile) {
    const std::string path =
        zrn::libraryPathFromLinker(reinterpret_cast<const void*>(&functionInThisExecutable));
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path[0], '/') << path;
    EXPECT_EQ(canonical(path), canonical(TEST_EXECUTABLE_PATH));
}

// The same code linked into a shared library must name that library, not the
// program that loaded it.
TEST(OwnLibraryPath, InsideASharedLibraryIsThatLibrary) {
    // RTLD_NOW makes an unresolved symbol fail here rather than in a later call. RTLD_LOCAL keeps
    // the probe's symbols out of the global scope, so they are fetched through the handle.
    void* handle = dlopen(FOLDER_PROBE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    using Probe = int (*)(char*, int);
    // The lookup by plain name works because the probe declares its functions extern "C".
    const auto own = reinterpret_cast<Probe>(dlsym(handle, "probeOwnLibraryPath"));
    const auto linker = reinterpret_cast<Probe>(dlsym(handle, "probeLinkerPath"));
    ASSERT_NE(own, nullptr);
    ASSERT_NE(linker, nullptr);

    char text[4096];
    // The probe returns -1 when the path and its terminator do not fit, and 0 when the path is
    // empty, so a result above 0 rules out both and text is then terminated.
    ASSERT_GT(own(text, sizeof text), 0);
    EXPECT_EQ(text[0], '/') << text;
    EXPECT_EQ(canonical(text), canonical(FOLDER_PROBE_PATH));
    // Reuses the buffer: a failed call leaves the first answer in it, but this assertion stops the
    // test before that could be compared.
    ASSERT_GT(linker(text, sizeof text), 0);
    EXPECT_EQ(canonical(text), canonical(FOLDER_PROBE_PATH));
    dlclose(handle);
}

}  // namespace
