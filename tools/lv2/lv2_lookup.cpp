/*
 * Finds an LV2 plug-in through lilv and copies its ports and presets into plain values.
 * findLv2Plugin loads the bundles into the world, so it comes before the other two, which query
 * what was loaded. The plug-in pointer it returns belongs to the world and lasts no longer than
 * that. Nodes lilv creates for the caller are freed here, borrowed ones are not, and the returned
 * lists hold copies that outlive both.
 */
#include "tools/lv2/lv2_lookup.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/presets/presets.h>

#include "tools/core/host_error.h"
#include "tools/lv2/lv2_target.h"

namespace hosttool {

namespace {

// A lone "/" is kept. The caller adds one slash back, so "a.lv2" and "a.lv2//" both end up as
// "a.lv2/".
std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// An absent node reads as empty text, since a std::string cannot be built from a null pointer.
std::string text(const LilvNode* node) { return node == nullptr ? std::string() : lilv_node_as_string(node); }

// stat follows symbolic links, so a linked bundle folder counts as well.
bool isBundleFolder(const std::string& path) {
    struct stat s {};
    return ::stat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode) && ::access((path + "/manifest.ttl").c_str(), F_OK) == 0;
}

// Every bundle in the folders of a search path (':' between them, "~/" for
// the home folder). lilv would read them with readdir, which a 32-bit build
// without large-file offsets gives up on where a file system's entries carry
// 64-bit offsets (as under qemu-arm on a 64-bit machine); readdir64 reads
// them on every build.
void loadSearchPath(LilvWorld* world, const std::string& searchPath) {
    std::size_t start = 0;
    while (start <= searchPath.size()) {
        // The last entry has no ':' after it, so min turns npos into the end of the text. "/a:/b"
        // gives "/a", then "/b", and start becomes 6, past the size of 5, which ends the loop.
        const std::size_t end = std::min(searchPath.find(':', start), searchPath.size());
        std::string folder = searchPath.substr(start, end - start);
        start = end + 1;
        const char* home = std::getenv("HOME");
        // substr(1) drops the "~" and keeps the slash: with HOME as "/h", "~/lv2" becomes
        // "/h/lv2". Without HOME the entry stays as written.
        if (folder.rfind("~/", 0) == 0 && home != nullptr) folder = home + folder.substr(1);
        DIR* dir = folder.empty() ? nullptr : ::opendir(folder.c_str());
        // An empty entry, or a folder that is missing or cannot be read, is skipped without an
        // error.
        if (dir == nullptr) continue;
        std::vector<std::string> bundles;
        while (const dirent64* entry = ::readdir64(dir)) {
            const std::string name = entry->d_name;
            // Leaves out "." and ".." along with hidden entries.
            if (name.empty() || name[0] == '.') continue;
            if (isBundleFolder(folder + "/" + name)) bundles.push_back(folder + "/" + name + "/");
        }
        ::closedir(dir);
        // Directory order is arbitrary; sorting makes the load order repeatable within a folder,
        // while the folders keep the order of the search path.
        std::sort(bundles.begin(), bundles.end());
        for (const std::string& bundle : bundles) {
            LilvNode* uri = lilv_new_file_uri(world, nullptr, bundle.c_str());
            lilv_world_load_bundle(world, uri);
            lilv_node_free(uri);
        }
    }
}

}  // namespace

const LilvPlugin* findLv2Plugin(LilvWorld* world, const std::string& target) {
    const bool bundle = isLv2Bundle(target);
    if (bundle) {
        // lilv expects a bundle's URI to end in a slash, because relative names in its manifest
        // resolve against it.
        LilvNode* folder = lilv_new_file_uri(world, nullptr, (withoutTrailingSlash(target) + "/").c_str());
        lilv_world_load_bundle(world, folder);
        lilv_node_free(folder);
    } else if (const char* searchPath = std::getenv("LV2_PATH"); searchPath != nullptr && *searchPath != '\0') {
        loadSearchPath(world, searchPath);
    } else {
        // With LV2_PATH unset or empty, lilv falls back on its own default folders.
        lilv_world_load_all(world);
    }
    const LilvPlugins* all = lilv_world_get_all_plugins(world);
    const LilvPlugin* found = nullptr;
    if (bundle) {
        // The bundle's plug-in: the first it describes.
        LILV_FOREACH (plugins, i, all) {
            found = lilv_plugins_get(all, i);
            break;
        }
    } else {
        LilvNode* wanted = lilv_new_uri(world, target.c_str());
        found = lilv_plugins_get_by_uri(all, wanted);
        // Only the search key is freed; the plug-in found is not tied to it.
        lilv_node_free(wanted);
    }
    if (found == nullptr) fail(ExitCode::PluginLoad, "'" + target + "' names no LV2 plug-in lilv can find");
    return found;
}

std::vector<Lv2Port> lv2Ports(LilvWorld* world, const LilvPlugin* plugin) {
    const auto node = [world](const char* uri) { return lilv_new_uri(world, uri); };
    LilvNode* inputClass = node(LILV_URI_INPUT_PORT);
    LilvNode* audioClass = node(LILV_URI_AUDIO_PORT);
    LilvNode* controlClass = node(LILV_URI_CONTROL_PORT);
    LilvNode* atomClass = node(LV2_ATOM__AtomPort);
    LilvNode* integer = node(LV2_CORE__integer);
    LilvNode* toggled = node(LV2_CORE__toggled);
    const std::uint32_t count = lilv_plugin_get_num_ports(plugin);
    std::vector<float> minimum(count), maximum(count), defaults(count);
    // Fills one slot per port, by port index. lilv writes NaN where the plug-in states no value,
    // so a range or default taken from here may be NaN.
    lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), defaults.data());
    std::vector<Lv2Port> ports;
    for (std::uint32_t i = 0; i < count; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        Lv2Port p;
        p.index = i;
        p.symbol = text(lilv_port_get_symbol(plugin, port));
        LilvNode* portName = lilv_port_get_name(plugin, port);
        p.name = text(portName);
        // The name is a new node that must be freed, whereas the symbol above is lent by lilv.
        lilv_node_free(portName);
        const bool input = lilv_port_is_a(plugin, port, inputClass);
        // A port that matches no branch, such as an atom output, keeps the kind a new Lv2Port
        // starts with.
        if (lilv_port_is_a(plugin, port, audioClass)) p.kind = input ? Lv2Port::Kind::AudioIn : Lv2Port::Kind::AudioOut;
        else if (lilv_port_is_a(plugin, port, controlClass))
            p.kind = input ? Lv2Port::Kind::ControlIn : Lv2Port::Kind::ControlOut;
        else if (lilv_port_is_a(plugin, port, atomClass) && input) p.kind = Lv2Port::Kind::AtomIn;
        p.minimum = minimum[i];
        p.maximum = maximum[i];
        p.defaultValue = defaults[i];
        p.integer = lilv_port_has_property(plugin, port, integer);
        p.toggled = lilv_port_has_property(plugin, port, toggled);
        // Null when the port has no scale points, which leaves the list empty.
        if (LilvScalePoints* points = lilv_port_get_scale_points(plugin, port)) {
            LILV_FOREACH (scale_points, s, points) {
                const LilvScalePoint* point = lilv_scale_points_get(points, s);
                p.scalePoints.push_back(
                    {lilv_node_as_float(lilv_scale_point_get_value(point)), text(lilv_scale_point_get_label(point))});
            }
            lilv_scale_points_free(points);
            // lilv lists them in no useful order.
            std::stable_sort(p.scalePoints.begin(), p.scalePoints.end(),
                             [](const Lv2ScalePoint& a, const Lv2ScalePoint& b) { return a.value < b.value; });
        }
        ports.push_back(p);
    }
    // These nodes serve every port in the loop, so they can go only after it.
    for (LilvNode* n : {inputClass, audioClass, controlClass, atomClass, integer, toggled}) lilv_node_free(n);
    return ports;
}

std::vector<std::pair<std::string, std::string>> lv2Presets(LilvWorld* world, const LilvPlugin* plugin) {
    LilvNode* presetClass = lilv_new_uri(world, LV2_PRESETS__Preset);
    LilvNode* label = lilv_new_uri(world, LILV_NS_RDFS "label");
    LilvNodes* presets = lilv_plugin_get_related(plugin, presetClass);
    // lilv's order is its store's.
    std::vector<std::pair<std::string, std::string>> found;
    LILV_FOREACH (nodes, i, presets) {
        const LilvNode* preset = lilv_nodes_get(presets, i);
        // A preset's label often sits in a separate file that lilv reads only on request. Without
        // this load the search below could miss it and the URI would stand in for the name.
        lilv_world_load_resource(world, preset);
        LilvNodes* labels = lilv_world_find_nodes(world, preset, label, nullptr);
        found.emplace_back(text(preset), labels != nullptr && lilv_nodes_size(labels) > 0
                                             ? text(lilv_nodes_get_first(labels))
                                             : text(preset));
        lilv_nodes_free(labels);
    }
    // Pairs sort by URI first, then by label, so a preset keeps its place in the list for as long
    // as the set of presets is the same.
    std::sort(found.begin(), found.end());
    lilv_nodes_free(presets);
    lilv_node_free(label);
    lilv_node_free(presetClass);
    return found;
}

}  // namespace hosttool
