// Folder discovery against what file systems really hold: things named
// "plugin.json" that are no marker (one that would block an open), and library
// paths the kernel's maps listing writes with escapes.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "framework/plugin_folder.h"
#include "support/temp_folder.h"

using testing_host::TempFolder;

namespace {

// A discovery that blocks in opening a FIFO is let go after two seconds by a
// writer, so that the fault shows as a wrong answer instead of a hung test.
class FifoRelease {
public:
    explicit FifoRelease(std::string fifo)
        : fifo_(std::move(fifo)), thread_([this] {
              const auto start = std::chrono::steady_clock::now();
              while (!done_.load()) {
                  if (std::chrono::steady_clock::now() - start > std::chrono::seconds(2)) {
                      const int fd = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
                      if (fd >= 0) close(fd);
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          }) {}
    ~FifoRelease() {
        done_.store(true);
        thread_.join();
    }

private:
    std::string fifo_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

struct MarkerCase {
    const char* what;
    void (*make)(const std::string& pkg);  // puts something at pkg + "/plugin.json"
    bool marks;
};

void PrintTo(const MarkerCase& c, std::ostream* os) { *os << c.what; }

const MarkerCase kMarkers[] = {
    {"regular file", [](const std::string& p) { std::FILE* f = std::fopen((p + "/plugin.json").c_str(), "w"); std::fclose(f); }, true},
    {"link to a regular file",
     [](const std::string& p) {
         std::FILE* f = std::fopen((p + "/real.json").c_str(), "w");
         std::fclose(f);
         std::filesystem::create_symlink("real.json", p + "/plugin.json");
     },
     true},
    {"FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo((p + "/plugin.json").c_str(), 0600), 0); }, false},
    {"link to a FIFO",
     [](const std::string& p) {
         ASSERT_EQ(mkfifo((p + "/pipe").c_str(), 0600), 0);
         std::filesystem::create_symlink("pipe", p + "/plugin.json");
     },
     false},
    {"directory", [](const std::string& p) { std::filesystem::create_directory(p + "/plugin.json"); }, false},
    {"dangling link", [](const std::string& p) { std::filesystem::create_symlink("gone.json", p + "/plugin.json"); }, false},
};

class Markers : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(Markers, OnlyARegularFileMarksThePackageAndNothingBlocks) {
    TempFolder temp;
    const std::string pkg = temp.makeFolder("t/pkg");
    const std::string bin = temp.makeFolder("t/pkg/bin");
    GetParam().make(pkg);
    std::string found;
    {
        const FifoRelease release(pkg + "/plugin.json");
        found = zrn::pluginFolderForLibrary(bin + "/lib.so");
    }
    EXPECT_EQ(found, GetParam().marks ? pkg : bin);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Markers, ::testing::ValuesIn(kMarkers), [](const auto& info) {
    std::string name;
    for (const char* c = info.param.what; *c != '\0'; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
    return name;
});

// ---------------------------------------------------------------------------
// The maps listing as the kernel writes it for files with odd names.

std::string mapsLine(const std::string& file, const std::string& shown) {
    struct stat status {};
    EXPECT_EQ(stat(file.c_str(), &status), 0) << file;
    char head[128];
    std::snprintf(head, sizeof head, "40000000-40008000 r-xp 00000000 %02x:%02x %llu ", major(status.st_dev),
                  minor(status.st_dev), static_cast<unsigned long long>(status.st_ino));
    return head + shown + "\n";
}

std::string fromMaps(const std::string& text) {
    std::FILE* f = std::tmpfile();
    std::fputs(text.c_str(), f);
    std::rewind(f);
    std::string path = zrn::libraryPathFromMaps(f, 0x40001000);
    std::fclose(f);
    return path;
}

TEST(EscapedMapsPath, IsDecodedWhenItNamesTheMappedFileAndLeftToTheLinkerOtherwise) {
    TempFolder temp;
    const std::string newline = temp.makeFile("nl\nx/VST/m.so");
    const std::string literal = temp.makeFile("lit\\012x/m.so");
    const std::string backslash = temp.makeFile("a\\b c/m.so");
    const std::string base = temp.path();

    EXPECT_EQ(fromMaps(mapsLine(newline, base + "/nl\\012x/VST/m.so")), newline);
    EXPECT_EQ(fromMaps(mapsLine(backslash, base + "/a\\b c/m.so")), backslash);
    EXPECT_EQ(fromMaps(mapsLine(newline, base + "/nl\\012x/VST/m.so (deleted)")), newline);
    // The same text as a decoded newline would be: the listing cannot tell.
    EXPECT_EQ(fromMaps(mapsLine(literal, base + "/lit\\012x/m.so")), "");
    // Another file's identity: the decoded text is not what is mapped.
    EXPECT_EQ(fromMaps(mapsLine(backslash, base + "/nl\\012x/VST/m.so")), "");
}

// The folder probe copied into folders with odd names and loaded from there:
// the path it finds for itself is the file's own, byte for byte.
TEST(EscapedMapsPath, ALoadedLibraryFindsItsOwnPathWhateverItsFolderIsCalled) {
    TempFolder temp;
    for (const char* folder : {"nl\nx/VST", "back\\slash", "lit\\012x", "with spaces/and more"}) {
        SCOPED_TRACE(folder);
        const std::string library = temp.makeFolder(folder) + "/probe.so";
        std::filesystem::copy_file(FOLDER_PROBE_PATH, library);
        void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        const auto own = reinterpret_cast<int (*)(char*, int)>(dlsym(handle, "probeOwnLibraryPath"));
        ASSERT_NE(own, nullptr);
        char text[4096];
        ASSERT_GT(own(text, sizeof text), 0);
        EXPECT_EQ(std::string(text), library);
        dlclose(handle);
    }
    EXPECT_EQ(zrn::pluginFolderForLibrary(temp.path() + "/nl\nx/VST/probe.so"), temp.path() + "/nl\nx");
}

}  // namespace
