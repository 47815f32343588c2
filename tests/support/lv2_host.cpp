/*
 * Loads a bundle through lilv, creates one plug-in instance and feeds it blocks of audio, control
 * values and an atom sequence. The URI table is shared by the whole process, so ids agree between
 * the plug-in, the atom forge and lilv's state calls. Control ports are connected once, to the
 * elements of `controls`, while the audio and transport ports are connected again on every run. A
 * world has to outlive its instances, which keep a reference to it and use its plug-in
 * description.
 */
#include "support/lv2_host.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/time/time.h>

namespace testing_host {

namespace {

struct UriTable {
    std::mutex lock;
    std::map<std::string, LV2_URID> ids;
    // Held by pointer because a growing vector moves its elements, and moving a short string would
    // change the address unmapUri has already handed out.
    std::vector<std::unique_ptr<std::string>> names{};
};

UriTable& table() {
    static UriTable t;
    return t;
}

// Gives a URI the same id for the life of the process. The id is the size of `names` after the
// push, so the first URI gets 1 and sits at names[0]; 0 stays free, as LV2 reserves it.
LV2_URID mapUri(LV2_URID_Map_Handle, const char* uri) {
    UriTable& t = table();
    const std::lock_guard<std::mutex> held(t.lock);
    const auto found = t.ids.find(uri);
    if (found != t.ids.end()) return found->second;
    t.names.push_back(std::make_unique<std::string>(uri));
    const auto id = static_cast<LV2_URID>(t.names.size());
    t.ids.emplace(uri, id);
    return id;
}

const char* unmapUri(LV2_URID_Unmap_Handle, LV2_URID id) {
    UriTable& t = table();
    const std::lock_guard<std::mutex> held(t.lock);
    // Id 0 and ids not yet given out yield null.
    return id >= 1 && id <= t.names.size() ? t.names[id - 1]->c_str() : nullptr;
}

// lilv calls this while saving, with the instance as `user`. The result points straight into
// `controls`; an unknown symbol gives null and leaves size and type alone.
const void* portValue(const char* symbol, void* user, std::uint32_t* size, std::uint32_t* type) {
    const auto* self = static_cast<const Lv2Instance*>(user);
    const int index = self->portIndex(symbol);
    if (index < 0) return nullptr;
    *size = sizeof(float);
    *type = urisMap().map(nullptr, LV2_ATOM__Float);
    return &self->controls[static_cast<std::size_t>(index)];
}

// A value that is not one atom:Float, or whose symbol has no port, is dropped and the control
// keeps what it had. An accepted value needs no new connection, since the port already points at
// that element.
void setPortValue(const char* symbol, void* user, const void* value, std::uint32_t size, std::uint32_t type) {
    auto* self = static_cast<Lv2Instance*>(user);
    const int index = self->portIndex(symbol);
    if (index < 0 || size != sizeof(float) || type != urisMap().map(nullptr, LV2_ATOM__Float)) return;
    std::memcpy(&self->controls[static_cast<std::size_t>(index)], value, sizeof(float));
}

}  // namespace

LV2_URID_Map& urisMap() {
    static LV2_URID_Map map{nullptr, &mapUri};
    return map;
}

LV2_URID_Unmap& urisUnmap() {
    static LV2_URID_Unmap unmap{nullptr, &unmapUri};
    return unmap;
}

Lv2World::Lv2World(const char* bundle) {
    world = lilv_world_new();
    std::string path = bundle;
    // lilv expects a bundle URI to end in a slash, so that relative names in the manifest resolve
    // inside the folder.
    if (path.back() != '/') path += '/';
    LilvNode* bundleUri = lilv_new_file_uri(world, nullptr, path.c_str());
    lilv_world_load_bundle(world, bundleUri);
    lilv_node_free(bundleUri);
    LilvNode* pluginUri = uri("urn:fernwhistle:morrowvane");
    // The plug-in description belongs to the world, so the destructor has only the world to free.
    plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), pluginUri);
    lilv_node_free(pluginUri);
}

Lv2World::~Lv2World() { lilv_world_free(world); }

// Follows LV2's order: instantiate, connect, activate. Without a plug-in, or when instantiation
// fails, it stops early with `controls` empty and created() false.
Lv2Instance::Lv2Instance(const Lv2World& world, double sampleRate, std::int32_t maxBlock, HostFeatures offered)
    : world_(world) {
    if (world.plugin == nullptr) return;
    LV2_URID_Map& map = urisMap();
    const LV2_URID intType = map.map(nullptr, LV2_ATOM__Int);
    // Static, so the address in the options stays valid after the constructor returns; the next
    // instance stores its own block size in the same place.
    static std::int32_t blockLength = 0;
    blockLength = maxBlock;
    const LV2_Options_Option options[] = {
        {LV2_OPTIONS_INSTANCE, 0, map.map(nullptr, LV2_BUF_SIZE__maxBlockLength), sizeof(std::int32_t), intType,
         &blockLength},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
    };
    const LV2_Feature mapFeature{LV2_URID__map, &map};
    const LV2_Feature optionsFeature{LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)};
    const LV2_Feature* features[] = {&mapFeature, &optionsFeature, nullptr};
    instance_ = lilv_plugin_instantiate(world.plugin, sampleRate,
                                        offered == HostFeatures::MapAndOptions ? features : nullptr);
    if (instance_ == nullptr) return;

    const std::uint32_t ports = lilv_plugin_get_num_ports(world.plugin);
    // Sized before any address is taken: the ports keep pointers to these elements, so values may
    // change later but the vector must not be resized.
    controls.assign(ports, 0.0f);
    std::vector<float> defaults(ports, 0.0f);
    lilv_plugin_get_port_ranges_float(world.plugin, nullptr, nullptr, defaults.data());
    LilvNode* controlClass = world.uri(LILV_URI_CONTROL_PORT);
    LilvNode* atomClass = world.uri(LV2_ATOM__AtomPort);
    for (std::uint32_t i = 0; i < ports; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(world.plugin, i);
        if (lilv_port_is_a(world.plugin, port, controlClass)) {
            controls[i] = defaults[i];
            lilv_instance_connect_port(instance_, i, &controls[i]);
        } else if (lilv_port_is_a(world.plugin, port, atomClass)) {
            // Index 0 doubles as the mark for no transport port, which works because run() uses
            // ports 0 to 3 for audio.
            transportPort_ = i;
            lilv_instance_connect_port(instance_, i, sequence_);
        }
    }
    lilv_node_free(controlClass);
    lilv_node_free(atomClass);
    lv2_atom_forge_init(&forge_, &map);
    lilv_instance_activate(instance_);
}

Lv2Instance::~Lv2Instance() {
    if (instance_ == nullptr) return;
    lilv_instance_deactivate(instance_);
    lilv_instance_free(instance_);
}

int Lv2Instance::portIndex(const char* symbol) const {
    LilvNode* name = lilv_new_string(world_.world, symbol);
    const LilvPort* port = lilv_plugin_get_port_by_symbol(world_.plugin, name);
    lilv_node_free(name);
    return port == nullptr ? -1 : static_cast<int>(lilv_port_get_index(world_.plugin, port));
}

// An empty input or a missing instance returns before anything changes, so left() and right()
// still hold the previous block.
void Lv2Instance::run(const std::vector<float>& input, const std::optional<TimePosition>& position) {
    if (instance_ == nullptr || input.empty()) return;
    in_ = input;
    left_.assign(input.size(), outputFill);
    right_.assign(input.size(), outputFill);
    // Assigning a longer block can move the buffers, hence new connections on every call.
    lilv_instance_connect_port(instance_, 0, in_.data());
    lilv_instance_connect_port(instance_, 1, in_.data());
    lilv_instance_connect_port(instance_, 2, left_.data());
    lilv_instance_connect_port(instance_, 3, right_.data());

    LV2_URID_Map& map = urisMap();
    const auto id = [&map](const char* uri) { return map.map(nullptr, uri); };
    std::uint8_t* const sequenceAt = sequence_ + sequenceOffset;
    if (transportPort_ != 0) lilv_instance_connect_port(instance_, transportPort_, sequenceAt);
    // With an offset of 4 the forge gets 4092 of the 4096 bytes, so it stops at the end of the
    // array.
    lv2_atom_forge_set_buffer(&forge_, sequenceAt, sizeof sequence_ - sequenceOffset);
    LV2_Atom_Forge_Frame sequence;
    // Written even without a position, so that the plug-in finds an empty sequence instead of the
    // previous block's event.
    lv2_atom_forge_sequence_head(&forge_, &sequence, 0);
    if (position) {
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_frame_time(&forge_, 0);
        lv2_atom_forge_object(&forge_, &object, 0, id(LV2_TIME__Position));
        lv2_atom_forge_key(&forge_, id(LV2_TIME__frame));
        lv2_atom_forge_long(&forge_, static_cast<std::int64_t>(position->frame));
        lv2_atom_forge_key(&forge_, id(LV2_TIME__speed));
        lv2_atom_forge_float(&forge_, static_cast<float>(position->speed));
        lv2_atom_forge_key(&forge_, id(LV2_TIME__bar));
        lv2_atom_forge_long(&forge_, position->bar);
        lv2_atom_forge_key(&forge_, id(LV2_TIME__barBeat));
        lv2_atom_forge_double(&forge_, position->barBeat);
        lv2_atom_forge_key(&forge_, id(LV2_TIME__beatUnit));
        // Quarter-note beats, four to a bar: a barBeat of 1.5 is halfway through the second beat.
        lv2_atom_forge_int(&forge_, 4);
        lv2_atom_forge_key(&forge_, id(LV2_TIME__beatsPerBar));
        lv2_atom_forge_float(&forge_, 4.0f);
        lv2_atom_forge_key(&forge_, id(LV2_TIME__beatsPerMinute));
        lv2_atom_forge_float(&forge_, static_cast<float>(position->beatsPerMinute));
        lv2_atom_forge_pop(&forge_, &object);
    }
    lv2_atom_forge_pop(&forge_, &sequence);
    const auto frames = static_cast<std::uint32_t>(input.size());
    if (runner != nullptr) runner(instance_, frames);
    else lilv_instance_run(instance_, frames);
}

// The caller owns the result and frees it with lilv_state_free. The const_cast only fits lilv's
// void pointer; portValue reads through a const one.
LilvState* Lv2Instance::saveState() const {
    const LV2_Feature mapFeature{LV2_URID__map, &urisMap()};
    const LV2_Feature* features[] = {&mapFeature, nullptr};
    return lilv_state_new_from_instance(world_.plugin, instance_, &urisMap(), nullptr, nullptr, nullptr, nullptr,
                                        portValue, const_cast<Lv2Instance*>(this), 0, features);
}

void Lv2Instance::restoreState(const LilvState* state) {
    const LV2_Feature mapFeature{LV2_URID__map, &urisMap()};
    const LV2_Feature* features[] = {&mapFeature, nullptr};
    lilv_state_restore(state, instance_, setPortValue, this, 0, features);
}

}  // namespace testing_host
