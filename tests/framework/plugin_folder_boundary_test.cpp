// Where the built library puts its log, installed in the layouts users and
// packagers make: the library is copied into a temporary installation and
// loaded from there, so the folder is found from inside the real library.
// Each case runs in a process of its own, because the folder is discovered
// once per process.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/debug_log_file.h"
#include "support/effect_driver.h"
#include "support/loaded_plugin.h"
#include "support/own_process.h"
#include "support/temp_folder.h"

using namespace testing_host;

namespace {

// Paths are relative to a folder three levels inside a temporary folder, so
// that no search of four folders leaves the temporary folder. In a setting,
// '@' stands for that folder.
struct InstallCase {
    const char* what;
    const char* setting;  // ZRN_PLUGIN_FOLDER, or kUnset
    const char* library;  // where the library is installed
    std::vector<const char*> markers;  // folders holding a "plugin.json"
    std::vector<const char*> folders;  // further folders the installation has
    bool replacedAfterLoading;  // the file is removed once loaded, as an update does
    const char* logFolder;      // where the log must appear, and nowhere else
};

void PrintTo(const InstallCase& c, std::ostream* os) { *os << c.what; }

const InstallCase kInstallations[] = {
    {"the library's own folder", kUnset, "plugins/morrowvane.so", {}, {}, false, "plugins"},
    {"an empty setting is ignored", "", "plugins/morrowvane.so", {}, {}, false, "plugins"},
    {"a package marked one level up", kUnset, "pkg/lib/morrowvane.so", {"pkg"}, {}, false, "pkg"},
    {"a package marked three levels up", kUnset, "pkg/a/b/lib/morrowvane.so", {"pkg"}, {}, false, "pkg"},
    {"a marker four levels up is not seen", kUnset, "pkg/a/b/c/d/morrowvane.so", {"pkg"}, {}, false,
     "pkg/a/b/c/d"},
    {"a folder named VST gives its parent", kUnset, "audio/VST/morrowvane.so", {}, {}, false, "audio"},
    {"a bundle gives Contents/Resources", kUnset, "Morrowvane.bundle/Contents/MacOS/morrowvane.so", {},
     {"Morrowvane.bundle/Contents/Resources"}, false, "Morrowvane.bundle/Contents/Resources"},
    {"the setting names the folder", "@/elsewhere//", "plugins/morrowvane.so", {}, {"elsewhere"}, false,
     "elsewhere"},
    {"a setting with backslashes", "@\\elsewhere\\", "VST/morrowvane.so", {}, {"elsewhere"}, false,
     "elsewhere"},
    {"a library replaced after loading", kUnset, "pkg/lib/morrowvane.so", {"pkg"}, {}, true, "pkg"},
};

class Installations : public ::testing::TestWithParam<InstallCase> {};

TEST_P(Installations, PutTheLogInThePluginFolder) {
    const InstallCase& c = GetParam();
    TempFolder temp;
    const std::string base = temp.makeFolder("t/u/v");
    const std::string library = base + "/" + c.library;
    std::filesystem::create_directories(std::filesystem::path(library).parent_path());
    std::filesystem::copy_file(MORROWVANE_PLUGIN_PATH, library);
    for (const char* marker : c.markers) temp.makeFile("t/u/v/" + std::string(marker) + "/plugin.json", "{}");
    for (const char* folder : c.folders) temp.makeFolder("t/u/v/" + std::string(folder));
    std::string setting = c.setting != kUnset ? c.setting : "";
    if (!setting.empty() && setting[0] == '@') setting = base + setting.substr(1);

    const ChildOutcome outcome =
        runInOwnProcess(c.setting != kUnset ? setting.c_str() : kUnset, [&](ChildReport& report) {
            LoadedPlugin plugin(library.c_str());
            report.check(plugin.loaded(), "cannot load " + library + ": " + plugin.error());
            if (!plugin.loaded()) return;
            // The folder is found at the first preparation, not at loading.
            if (c.replacedAfterLoading) std::filesystem::remove(library);
            EffectDriver effect(plugin);
            effect.resumeAt(44100.0f);
            effect.runSilence(16);
            effect.close();
        });
    EXPECT_EQ(outcome.ending, "");
    EXPECT_EQ(outcome.report.problems, "");

    const std::string expected = "t/u/v/" + std::string(c.logFolder) + "/" + kLogName;
    EXPECT_EQ(logFilesBelow(temp.path()), std::vector<std::string>{expected});
    const LogFile log = parseLog(readText(temp.path() + "/" + expected));
    EXPECT_EQ(log.problems, "");
    ASSERT_EQ(log.sessions.size(), 1u);
    EXPECT_EQ(eventNames(log.sessions[0]), (std::vector<std::string>{"reset", "knobs", "status"}));
    EXPECT_EQ(log.sessions[0].closing, "session_end,dropped=0,over_limit=0");
}

INSTANTIATE_TEST_SUITE_P(Cases, Installations, ::testing::ValuesIn(kInstallations));

}  // namespace
