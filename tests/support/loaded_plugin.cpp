/*
 * Opens the plug-in library and looks up its entry point, leaving a null entry and an error text
 * when either step fails, and unloads it on destruction.
 */
#include "support/loaded_plugin.h"

#include <dlfcn.h>

namespace testing_host {

LoadedPlugin::LoadedPlugin(const char* path) {
    handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = dlerror();
        error_ = why != nullptr ? why : "dlopen failed";
        return;
    }
    entry_ = reinterpret_cast<EntryPoint>(dlsym(handle_, "VSTPluginMain"));
    if (entry_ == nullptr) error_ = "no VSTPluginMain";
}

LoadedPlugin::~LoadedPlugin() {
    if (handle_ != nullptr) dlclose(handle_);
}

}  // namespace testing_host
