/*
 * Tells LV2 targets from other paths, asking the file system first and reading the text as a URI
 * only when no bundle folder is there.
 */
#include "tools/lv2/lv2_target.h"

#include <sys/stat.h>
#include <unistd.h>

namespace hosttool {

namespace {

bool isDirectory(const std::string& path) {
    struct stat s {};
    return ::stat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

}  // namespace

bool isLv2Bundle(const std::string& target) {
    std::string path = target;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const bool named = path.size() > 4 && path.compare(path.size() - 4, 4, ".lv2") == 0;
    return isDirectory(path) && (named || ::access((path + "/manifest.ttl").c_str(), F_OK) == 0);
}

bool isLv2Target(const std::string& target) {
    if (isLv2Bundle(target)) return true;
    // A URI's scheme comes before any slash: "urn:...", "http://...".
    const auto colon = target.find(':');
    // At least two characters must precede the colon, so "urn:x" passes and "C:x" does not;
    // whatever exists on disk counts as a path.
    return colon != std::string::npos && colon > 1 && target.find('/') > colon &&
           ::access(target.c_str(), F_OK) != 0;
}

}  // namespace hosttool
