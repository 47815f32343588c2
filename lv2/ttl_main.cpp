// Writes the bundle's Turtle into the folder named by the only argument, from
// the parameter and program tables the plug-in itself is built from.
#include <cstdio>
#include <fstream>
#include <string>

#include "engine/morrowvane.h"
#include "lv2/ttl_writer.h"

namespace {

bool writeFile(const std::string& path, void (*write)(std::ostream&, const zrn::Plugin&), const zrn::Plugin& plugin) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    write(out, plugin);
    out.close();
    if (!out) std::fprintf(stderr, "morrowvane_lv2_ttl: cannot write %s\n", path.c_str());
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: morrowvane_lv2_ttl BUNDLE_FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const morrowvane::Morrowvane plugin;
    const bool written = writeFile(folder + "/manifest.ttl", lv2layer::writeManifest, plugin) &&
                         writeFile(folder + "/morrowvane.ttl", lv2layer::writeDescription, plugin) &&
                         writeFile(folder + "/presets.ttl", lv2layer::writePresets, plugin);
    return written ? 0 : 1;
}
