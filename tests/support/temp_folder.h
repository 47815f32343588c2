// A fresh folder under the system's temporary folder, removed with everything
// in it when the test ends. Its path is canonical, so it compares equal to
// what the working directory and the kernel report.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace testing_host {

class TempFolder {
public:
    TempFolder() {
        const std::string pattern = (std::filesystem::temp_directory_path() / "morrowvane-XXXXXX").string();
        std::string buffer = pattern;
        if (mkdtemp(buffer.data()) != nullptr) path_ = std::filesystem::canonical(buffer).string();
        EXPECT_FALSE(path_.empty()) << "cannot create a folder from " << pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }

    // Creates `relative` (and the folders above it) inside this folder.
    std::string makeFolder(const std::string& relative) const {
        const std::string p = path_ + "/" + relative;
        std::filesystem::create_directories(p);
        return p;
    }
    std::string makeFile(const std::string& relative, const std::string& content = "") const {
        const std::filesystem::path p = path_ + "/" + relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
        return p.string();
    }

private:
    std::string path_;
};

}  // namespace testing_host
