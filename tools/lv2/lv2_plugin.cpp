/*
 * Drives one LV2 plug-in through lilv, block by block. The constructor finds the plug-in and reads
 * its ports and presets, instantiate() starts it and connects the ports whose memory stays put,
 * and run() connects the audio buffers, writes the musical position and processes a block. Control
 * values live in one array indexed by port, which the instance works on directly, so setControl()
 * and applyPreset() need no further call to reach it. instantiate() has to come before run().
 */
#include "tools/lv2/lv2_plugin.h"

#include <algorithm>
#include <cstring>

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/presets/presets.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include "tools/core/host_error.h"
#include "tools/lv2/lv2_lookup.h"
#include "tools/lv2/lv2_uri_map.h"

namespace hosttool {

// Owns the lilv world and the running instance. The plugin pointer belongs to the world and is not
// freed by itself. map is a reference into uris, so uris must stay declared before it.
struct Lv2Plugin::Lilv {
    LilvWorld* world = lilv_world_new();
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    Lv2UriMap uris;
    LV2_URID_Map& map = *uris.mapFeature();
    std::int32_t maxBlock = 0;
    LV2_Atom_Forge forge{};
    LilvNode* node(const char* uri) const { return lilv_new_uri(world, uri); }
    ~Lilv() {
        // The instance goes before the world that holds its plug-in's data. It is null when
        // instantiate() was never reached or the plug-in declined, and then only the world is left
        // to free.
        if (instance != nullptr) {
            lilv_instance_deactivate(instance);
            lilv_instance_free(instance);
        }
        lilv_world_free(world);
    }
};

Lv2Plugin::Lv2Plugin(const std::string& target) : lilv_(std::make_unique<Lilv>()) {
    LilvWorld* world = lilv_->world;
    lilv_->plugin = findLv2Plugin(world, target);
    const LilvPlugin* plugin = lilv_->plugin;
    uri_ = lilv_node_as_string(lilv_plugin_get_uri(plugin));
    // Unlike the URI node, which the plug-in keeps, the name node belongs to the caller and is
    // freed once its text is copied.
    LilvNode* name = lilv_plugin_get_name(plugin);
    name_ = name == nullptr ? std::string() : lilv_node_as_string(name);
    lilv_node_free(name);
    ports_ = lv2Ports(world, plugin);
    for (const auto& [presetUri, presetLabel] : lv2Presets(world, plugin)) {
        presetUris_.push_back(presetUri);
        presetLabels_.push_back(presetLabel);
    }
    // One slot for each port, not just for controls, so that a port's index addresses its value
    // directly. This needs every index to be below the number of ports.
    controls_.resize(ports_.size());
    for (const Lv2Port& p : ports_) controls_[p.index] = p.defaultValue;
}

Lv2Plugin::~Lv2Plugin() = default;

// Control and atom ports are connected here once because controls_ and sequence_ keep their
// addresses; resizing controls_ afterwards would leave the instance with dangling pointers. Audio
// ports wait for run(), whose buffers may change with each call.
void Lv2Plugin::instantiate(double sampleRate, int maxBlock) {
    Lilv& l = *lilv_;
    l.maxBlock = maxBlock;
    // The option points at l.maxBlock rather than at the parameter, so the value outlives this
    // call. The entry of zeros ends the list.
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
    // Both buffers hold maxBlock frames, which is therefore the largest block run() can be given
    // when the plug-in has more than two audio ports in one direction.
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

// Called by lilv for each port value in a preset. Values that are not the size of a float are
// skipped, and a symbol that matches no port changes nothing.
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

// The first preset with this label wins. Its port values arrive through setPortValue(), and
// whatever else the state holds goes to the instance itself. When no label matches, the error
// lists the ones that exist.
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

// Ports are numbered per direction in port order: the first two audio inputs take inputs[0] and
// inputs[1], a third reads silence_. Outputs past the second share scratch_, and what they write
// is dropped.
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
    // Setting the buffer again rewinds the forge, so each block's sequence overwrites the last one
    // at the address the atom inputs are already connected to.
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
    // Frames close from the inside out: the position object first, then the sequence around it.
    lv2_atom_forge_pop(&forge, &object);
    lv2_atom_forge_pop(&forge, &sequence);
    lilv_instance_run(l.instance, static_cast<std::uint32_t>(frames));
}

}  // namespace hosttool
