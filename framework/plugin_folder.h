// Where the plug-in is installed: the folder the diagnostics log goes to.
// Named outright by ZRN_PLUGIN_FOLDER, or derived from the path of the shared
// library that holds this code and the installation layout around it. Paths
// use '/' separators; a result never ends in '/' except the root itself, and
// "" means the folder cannot be determined. Nothing here reports an error.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace zrn {

// The folder, discovered once per process on first use (thread-safe) and kept
// until the library is unloaded. Never throws.
const std::string& pluginFolder() noexcept;

// One full discovery: the environment first, then the library's own path.
std::string discoverPluginFolder();

// The setting of ZRN_PLUGIN_FOLDER made into a folder ("" when unset or empty).
std::string folderFromSetting(const char* value);

// The installation rules applied to a given library path: a bundle's
// Contents/MacOS gives Contents/Resources, a regular file "plugin.json" in the
// library's folder or up to three folders above marks the package, a folder named "VST"
// gives its parent, and otherwise the library's own folder.
std::string pluginFolderForLibrary(std::string libraryPath);

// The absolute path of the shared library (or executable) that holds this code.
std::string ownLibraryPath();

// The path of the mapping that contains `address`, read from a
// /proc/self/maps listing; "" when no line contains it, or when the path holds
// a backslash and its decoded form is not the mapped file itself.
std::string libraryPathFromMaps(std::FILE* maps, std::uintptr_t address);

// The dynamic linker's name for the object that contains `address`, made
// absolute against the working directory; "" when the linker does not know it.
std::string libraryPathFromLinker(const void* address);

// A relative name joined to the working directory; absolute or empty names,
// and any name when the working directory cannot be read, are kept as they are.
std::string withWorkingDirectory(const std::string& name);

// Everything before the last '/' ("/" when that is the first character, ""
// when there is none).
std::string parentFolder(const std::string& path);
// Everything after the last '/' (the whole path when there is none).
std::string lastPathComponent(const std::string& path);

}  // namespace zrn
