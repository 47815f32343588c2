// Every test process logs into a folder of its own, made before main and
// removed at its end, unless the caller chose one: the plug-in would
// otherwise write its log next to the library, into the build tree or a
// bundle, which tests running at once would share. A child process started
// by fork inherits the setting and leaves the folder to its parent.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

// Where no folder can be made: a path no log can be created at.
constexpr const char* kNowhere = "/proc/self/no-log-here";

class OwnLogFolder {
public:
    OwnLogFolder() {
        if (getenv("ZRN_PLUGIN_FOLDER") != nullptr) return;
        std::error_code error;
        std::string pattern = (std::filesystem::temp_directory_path(error) / "morrowvane-log-XXXXXX").string();
        if (!error && mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
            owner_ = getpid();
        }
        setenv("ZRN_PLUGIN_FOLDER", path_.empty() ? kNowhere : path_.c_str(), 1);
    }
    ~OwnLogFolder() {
        std::error_code ignored;
        if (!path_.empty() && getpid() == owner_) std::filesystem::remove_all(path_, ignored);
    }
    OwnLogFolder(const OwnLogFolder&) = delete;
    OwnLogFolder& operator=(const OwnLogFolder&) = delete;

private:
    std::string path_;
    pid_t owner_ = 0;
};

const OwnLogFolder ownLogFolder;

}  // namespace
