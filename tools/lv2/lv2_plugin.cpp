#include "tools/lv2/lv2_plugin.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/presets/presets.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include "tools/core/host_error.h"
#include "tools/lv2/lv2_target.h"

namespace hosttool {

namespace {

std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The ids live as long as the plug-in: the instance keeps the numbers it was
// given. A plug-in may map from any of its threads.
class UriMap {
public:
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri) {
        auto* self = static_cast<UriMap*>(handle);
        const std::lock_guard<std::mutex> held(self->lock_);
        auto& ids = self->ids_;
        const auto found = ids.find(uri);
        if (found != ids.end()) return found->second;
        const auto id = static_cast<LV2_URID>(ids.size() + 1);
        ids.emplace(uri, id);
        return id;
    }
    LV2_URID operator()(const char* uri) { return map(this, uri); }

private:
    std::mutex lock_;
    std::map<std::string, LV2_URID> ids_;
};

std::string text(const LilvNode* node) { return node == nullptr ? std::string() : lilv_node_as_string(node); }

}  // namespace

struct Lv2Plugin::Lilv {
    LilvWorld* world = lilv_world_new();
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    UriMap uris;
    LV2_URID_Map map{&uris, &UriMap::map};
    std::int32_t maxBlock = 0;
    LV2_Atom_Forge forge{};
    LilvNode* node(const char* uri) const { return lilv_new_uri(world, uri); }
    ~Lilv() {
        if (instance != nullptr) {
            lilv_instance_deactivate(instance);
            lilv_instance_free(instance);
        }
        lilv_world_free(world);
    }
};

Lv2Plugin::Lv2Plugin(const std::string& target) : lilv_(std::make_unique<Lilv>()) {
    LilvWorld* world = lilv_->world;
    std::string uri = target;
    if (isLv2Bundle(target)) {
        LilvNode* bundle = lilv_new_file_uri(world, nullptr, (withoutTrailingSlash(target) + "/").c_str());
        lilv_world_load_bundle(world, bundle);
        lilv_node_free(bundle);
    } else {
        lilv_world_load_all(world);
    }
    const LilvPlugins* all = lilv_world_get_all_plugins(world);
    if (isLv2Bundle(target)) {
        // The bundle's plug-in: the first it describes.
        LILV_FOREACH (plugins, i, all) {
            lilv_->plugin = lilv_plugins_get(all, i);
            break;
        }
    } else {
        LilvNode* wanted = lilv_->node(uri.c_str());
        lilv_->plugin = lilv_plugins_get_by_uri(all, wanted);
        lilv_node_free(wanted);
    }
    if (lilv_->plugin == nullptr) fail(ExitCode::PluginLoad, "'" + target + "' names no LV2 plug-in lilv can find");
    const LilvPlugin* plugin = lilv_->plugin;
    uri_ = text(lilv_plugin_get_uri(plugin));
    LilvNode* name = lilv_plugin_get_name(plugin);
    name_ = text(name);
    lilv_node_free(name);

    LilvNode* inputClass = lilv_->node(LILV_URI_INPUT_PORT);
    LilvNode* audioClass = lilv_->node(LILV_URI_AUDIO_PORT);
    LilvNode* controlClass = lilv_->node(LILV_URI_CONTROL_PORT);
    LilvNode* atomClass = lilv_->node(LV2_ATOM__AtomPort);
    LilvNode* integer = lilv_->node(LV2_CORE__integer);
    LilvNode* toggled = lilv_->node(LV2_CORE__toggled);
    const std::uint32_t count = lilv_plugin_get_num_ports(plugin);
    std::vector<float> minimum(count), maximum(count), defaults(count);
    lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), defaults.data());
    for (std::uint32_t i = 0; i < count; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        Lv2Port p;
        p.index = i;
        p.symbol = text(lilv_port_get_symbol(plugin, port));
        LilvNode* portName = lilv_port_get_name(plugin, port);
        p.name = text(portName);
        lilv_node_free(portName);
        const bool input = lilv_port_is_a(plugin, port, inputClass);
        if (lilv_port_is_a(plugin, port, audioClass)) p.kind = input ? Lv2Port::Kind::AudioIn : Lv2Port::Kind::AudioOut;
        else if (lilv_port_is_a(plugin, port, controlClass))
            p.kind = input ? Lv2Port::Kind::ControlIn : Lv2Port::Kind::ControlOut;
        else if (lilv_port_is_a(plugin, port, atomClass) && input) p.kind = Lv2Port::Kind::AtomIn;
        p.minimum = minimum[i];
        p.maximum = maximum[i];
        p.defaultValue = defaults[i];
        p.integer = lilv_port_has_property(plugin, port, integer);
        p.toggled = lilv_port_has_property(plugin, port, toggled);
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
        ports_.push_back(p);
    }
    for (LilvNode* n : {inputClass, audioClass, controlClass, atomClass, integer, toggled}) lilv_node_free(n);

    LilvNode* presetClass = lilv_->node(LV2_PRESETS__Preset);
    LilvNode* label = lilv_->node(LILV_NS_RDFS "label");
    LilvNodes* presets = lilv_plugin_get_related(plugin, presetClass);
    // lilv's order is its store's; by URI, a bundle's numbered presets keep their numbers.
    std::vector<std::pair<std::string, std::string>> found;
    LILV_FOREACH (nodes, i, presets) {
        const LilvNode* preset = lilv_nodes_get(presets, i);
        lilv_world_load_resource(world, preset);
        LilvNodes* labels = lilv_world_find_nodes(world, preset, label, nullptr);
        found.emplace_back(text(preset), labels != nullptr && lilv_nodes_size(labels) > 0
                                             ? text(lilv_nodes_get_first(labels))
                                             : text(preset));
        lilv_nodes_free(labels);
    }
    std::sort(found.begin(), found.end());
    for (const auto& [presetUri, presetLabel] : found) {
        presetUris_.push_back(presetUri);
        presetLabels_.push_back(presetLabel);
    }
    lilv_nodes_free(presets);
    lilv_node_free(label);
    lilv_node_free(presetClass);

    controls_.resize(ports_.size());
    for (const Lv2Port& p : ports_) controls_[p.index] = p.defaultValue;
}

Lv2Plugin::~Lv2Plugin() = default;

void Lv2Plugin::instantiate(double sampleRate, int maxBlock) {
    Lilv& l = *lilv_;
    l.maxBlock = maxBlock;
    const LV2_Options_Option options[] = {
        {LV2_OPTIONS_INSTANCE, 0, l.uris(LV2_BUF_SIZE__maxBlockLength), sizeof(std::int32_t), l.uris(LV2_ATOM__Int),
         &l.maxBlock},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
    };
    const LV2_Feature mapFeature{LV2_URID__map, &l.map};
    const LV2_Feature optionsFeature{LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)};
    const LV2_Feature* features[] = {&mapFeature, &optionsFeature, nullptr};
    l.instance = lilv_plugin_instantiate(l.plugin, sampleRate, features);
    if (l.instance == nullptr) fail(ExitCode::PluginLoad, "the LV2 plug-in " + uri_ + " declined to start");
    silence_.assign(static_cast<std::size_t>(maxBlock), 0.0f);
    scratch_.assign(static_cast<std::size_t>(maxBlock), 0.0f);
    for (const Lv2Port& p : ports_) {
        if (p.kind == Lv2Port::Kind::ControlIn || p.kind == Lv2Port::Kind::ControlOut)
            lilv_instance_connect_port(l.instance, p.index, &controls_[p.index]);
        else if (p.kind == Lv2Port::Kind::AtomIn)
            lilv_instance_connect_port(l.instance, p.index, sequence_);
    }
    lv2_atom_forge_init(&l.forge, &l.map);
    lilv_instance_activate(l.instance);
}

void Lv2Plugin::setControl(std::size_t port, float value) { controls_.at(port) = value; }

namespace {

void setPortValue(const char* symbol, void* user, const void* value, std::uint32_t size, std::uint32_t) {
    auto* self = static_cast<std::pair<Lv2Plugin*, const std::vector<Lv2Port>*>*>(user);
    if (size != sizeof(float)) return;
    for (const Lv2Port& p : *self->second)
        if (p.symbol == symbol) {
            float v;
            std::memcpy(&v, value, sizeof v);
            self->first->setControl(p.index, v);
        }
}

}  // namespace

void Lv2Plugin::applyPreset(const std::string& label) {
    for (std::size_t i = 0; i < presetLabels_.size(); ++i) {
        if (presetLabels_[i] != label) continue;
        LilvNode* preset = lilv_->node(presetUris_[i].c_str());
        LilvState* state = lilv_state_new_from_world(lilv_->world, &lilv_->map, preset);
        lilv_node_free(preset);
        if (state == nullptr) fail(ExitCode::PluginLoad, "the preset '" + label + "' does not load");
        std::pair<Lv2Plugin*, const std::vector<Lv2Port>*> user{this, &ports_};
        const LV2_Feature mapFeature{LV2_URID__map, &lilv_->map};
        const LV2_Feature* features[] = {&mapFeature, nullptr};
        lilv_state_restore(state, lilv_->instance, setPortValue, &user, 0, features);
        lilv_state_free(state);
        return;
    }
    std::string known;
    for (const std::string& l : presetLabels_) known += (known.empty() ? "" : ", ") + ("'" + l + "'");
    fail(ExitCode::Usage, "the plug-in has no preset '" + label + "'; it has " + known);
}

void Lv2Plugin::run(const float* const* inputs, float* const* outputs, int frames, const Lv2Position& position) {
    Lilv& l = *lilv_;
    int audioIn = 0;
    int audioOut = 0;
    for (const Lv2Port& p : ports_) {
        if (p.kind == Lv2Port::Kind::AudioIn)
            lilv_instance_connect_port(l.instance, p.index,
                                       const_cast<float*>(audioIn < 2 ? inputs[audioIn] : silence_.data())), ++audioIn;
        else if (p.kind == Lv2Port::Kind::AudioOut)
            lilv_instance_connect_port(l.instance, p.index, audioOut < 2 ? outputs[audioOut] : scratch_.data()),
                ++audioOut;
    }
    LV2_Atom_Forge& forge = l.forge;
    lv2_atom_forge_set_buffer(&forge, sequence_, sizeof sequence_);
    LV2_Atom_Forge_Frame sequence;
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_sequence_head(&forge, &sequence, 0);
    lv2_atom_forge_frame_time(&forge, 0);
    lv2_atom_forge_object(&forge, &object, 0, l.uris(LV2_TIME__Position));
    lv2_atom_forge_key(&forge, l.uris(LV2_TIME__frame));
    lv2_atom_forge_long(&forge, position.frame);
    lv2_atom_forge_key(&forge, l.uris(LV2_TIME__speed));
    lv2_atom_forge_float(&forge, static_cast<float>(position.speed));
    lv2_atom_forge_key(&forge, l.uris(LV2_TIME__bar));
    lv2_atom_forge_long(&forge, position.bar);
    lv2_atom_forge_key(&forge, l.uris(LV2_TIME__barBeat));
    lv2_atom_forge_double(&forge, position.barBeat);
    lv2_atom_forge_key(&forge, l.uris(LV2_TIME__beatUnit));
    lv2_atom_forge_int(&forge, position.beatUnit);
    lv2_atom_forge_key(&forge, l.uris(LV2_TIME__beatsPerBar));
    lv2_atom_forge_float(&forge, static_cast<float>(position.beatsPerBar));
    lv2_atom_forge_key(&forge, l.uris(LV2_TIME__beatsPerMinute));
    lv2_atom_forge_double(&forge, position.beatsPerMinute);
    lv2_atom_forge_pop(&forge, &object);
    lv2_atom_forge_pop(&forge, &sequence);
    lilv_instance_run(l.instance, static_cast<std::uint32_t>(frames));
}

}  // namespace hosttool
