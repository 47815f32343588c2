/*
 * Runs LV2 plug-ins behind the host's general plug-in interface, so that its checks can treat them
 * like any other format. A source loads the plug-in's description, ports and library once, and
 * each instance it creates borrows these, so the source must outlive its instances. The lilv
 * instance itself is made on first need and made anew when the sample rate changes, while control
 * values stay in an array of the wrapper that the ports point into. Processing demands that
 * mains(true) came first; each block then connects audio, writes the atom ports and runs. Saved
 * state joins the control values to the plug-in's own properties, named by URI.
 */
#include "tools/lv2/lv2_plugin_instance.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>

#include "tools/core/host_error.h"
#include "tools/lv2/lv2_lookup.h"
#include "tools/lv2/lv2_uri_map.h"

namespace hosttool {

namespace {

// How each port is connected.
enum class Connection { Audio, Control, AtomIn, AtomOut, Buffer };

// Room for one atom port's events each block.
constexpr std::size_t kAtomBytes = 32 * 1024;
// What the state's bytes begin with, so that no other bytes pass for them.
constexpr char kStateMagic[4] = {'L', 'V', '2', 'S'};

void append(std::vector<std::uint8_t>& bytes, const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
}

// Words are stored in the machine's own byte order, and Reader copies them back the same way.
void appendWord(std::vector<std::uint8_t>& bytes, std::uint32_t word) { append(bytes, &word, sizeof word); }

// A text is its length as a word, then its characters without a terminator: "abc" takes 4 + 3 = 7
// bytes.
void appendText(std::vector<std::uint8_t>& bytes, const std::string& text) {
    appendWord(bytes, static_cast<std::uint32_t>(text.size()));
    append(bytes, text.data(), text.size());
}

// Reads the saved bytes back, refusing whatever runs past their end.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool word(std::uint32_t& out) { return take(&out, sizeof out); }
    // Hands out a pointer into the data instead of a copy, so the bytes must outlive its use. at_
    // never passes size_, so the subtraction cannot wrap, whereas at_ + count could. With 10 bytes
    // and at_ at 6, a count of 5 is more than the 4 left and is refused with at_ unmoved.
    bool bytes(std::size_t count, const std::uint8_t*& out) {
        if (count > size_ - at_) return false;
        out = data_ + at_;
        at_ += count;
        return true;
    }
    // A false return may leave the length already consumed, so callers stop reading at the first
    // failure.
    bool text(std::string& out) {
        std::uint32_t size = 0;
        const std::uint8_t* p = nullptr;
        if (!word(size) || !bytes(size, p)) return false;
        out.assign(reinterpret_cast<const char*>(p), size);
        return true;
    }
    bool done() const { return at_ == size_; }

private:
    bool take(void* out, std::size_t count) {
        const std::uint8_t* p = nullptr;
        if (!bytes(count, p)) return false;
        std::memcpy(out, p, count);
        return true;
    }
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// One saved property as the plug-in will ask for it. value points into the saved bytes and is not
// owned.
struct Property {
    LV2_URID key = 0;
    LV2_URID type = 0;
    std::uint32_t flags = 0;
    const std::uint8_t* value = nullptr;
    std::size_t size = 0;
};

}  // namespace

// What the instances of one source share. With a single URI map, a URID means the same URI in all
// of them. connections is indexed by port, like ports_.
struct Lv2PluginSource::World {
    LilvWorld* world = lilv_world_new();
    const LilvPlugin* plugin = nullptr;
    Lv2UriMap uris;
    void* library = nullptr;
    std::vector<Connection> connections;
    // These initialisers call uris, so they must stay declared after it. Mapping the URIs here
    // spares writePosition() the lookups in each block.
    LV2_URID atomInt = uris(LV2_ATOM__Int);
    LV2_URID atomChunk = uris(LV2_ATOM__Chunk);
    LV2_URID maxBlockLength = uris(LV2_BUF_SIZE__maxBlockLength);
    LV2_URID nominalBlockLength = uris(LV2_BUF_SIZE__nominalBlockLength);
    LV2_URID position = uris(LV2_TIME__Position);
    LV2_URID frame = uris(LV2_TIME__frame);
    LV2_URID speed = uris(LV2_TIME__speed);
    LV2_URID bar = uris(LV2_TIME__bar);
    LV2_URID barBeat = uris(LV2_TIME__barBeat);
    LV2_URID beatUnit = uris(LV2_TIME__beatUnit);
    LV2_URID beatsPerBar = uris(LV2_TIME__beatsPerBar);
    LV2_URID beatsPerMinute = uris(LV2_TIME__beatsPerMinute);
    ~World() {
        lilv_world_free(world);
        if (library != nullptr) ::dlclose(library);
    }
};

// Finds the plug-in, settles its port ranges, decides how each port will be connected and opens
// its library. Failing at any of these throws, so a source that exists has a library that loads.
Lv2PluginSource::Lv2PluginSource(const std::string& target) : world_(std::make_unique<World>()) {
    World& w = *world_;
    w.plugin = findLv2Plugin(w.world, target);
    uri_ = lilv_node_as_string(lilv_plugin_get_uri(w.plugin));
    LilvNode* name = lilv_plugin_get_name(w.plugin);
    name_ = name == nullptr ? std::string() : lilv_node_as_string(name);
    lilv_node_free(name);
    ports_ = lv2Ports(w.world, w.plugin);
    LilvNode* atomClass = lilv_new_uri(w.world, LV2_ATOM__AtomPort);
    for (Lv2Port& p : ports_) {
        // A range the Turtle leaves out is 0..1, a default it leaves out the minimum.
        if (!std::isfinite(p.minimum)) p.minimum = 0.0f;
        // A missing or inverted maximum becomes the larger of the minimum and 1: a minimum of 0.5
        // gives 1, a minimum of 3 gives 3. The latter range has no width, which parameter() has to
        // allow for.
        if (!std::isfinite(p.maximum) || p.maximum < p.minimum) p.maximum = std::max(p.minimum, 1.0f);
        if (!std::isfinite(p.defaultValue)) p.defaultValue = p.minimum;
        // std::clamp requires minimum <= maximum, which the lines above have just ensured.
        p.defaultValue = std::clamp(p.defaultValue, p.minimum, p.maximum);
        Connection c = Connection::Buffer;
        switch (p.kind) {
            case Lv2Port::Kind::AudioIn:
            case Lv2Port::Kind::AudioOut: c = Connection::Audio; break;
            // Only control inputs become parameters. controls_ maps a parameter number to a port
            // index: with control inputs at ports 2 and 5, parameter 1 is port 5.
            case Lv2Port::Kind::ControlIn: controls_.push_back(p.index); [[fallthrough]];
            case Lv2Port::Kind::ControlOut: c = Connection::Control; break;
            case Lv2Port::Kind::AtomIn: c = Connection::AtomIn; break;
            // An atom port that was not classed as an input is taken for an output. Anything else,
            // CV for one, keeps Buffer and gets memory of its own.
            case Lv2Port::Kind::Other:
                if (lilv_port_is_a(w.plugin, lilv_plugin_get_port_by_index(w.plugin, p.index), atomClass))
                    c = Connection::AtomOut;
                break;
        }
        // Pushed in the order of ports_ but read by port index, so ports_ has to list the ports in
        // index order without gaps.
        w.connections.push_back(c);
    }
    lilv_node_free(atomClass);
    for (const auto& preset : lv2Presets(w.world, w.plugin)) presets_.push_back(preset.first);
    LilvNode* stateInterface = lilv_new_uri(w.world, LV2_STATE__interface);
    hasState_ = lilv_plugin_has_extension_data(w.plugin, stateInterface);
    lilv_node_free(stateInterface);
    LilvNode* inPlaceBroken = lilv_new_uri(w.world, LV2_CORE__inPlaceBroken);
    inPlaceBroken_ = lilv_plugin_has_feature(w.plugin, inPlaceBroken);
    lilv_node_free(inPlaceBroken);
    // Held open for the whole check, as a host keeps a library it uses: each
    // instance's own opening then finds it loaded.
    if (char* path = lilv_file_uri_parse(lilv_node_as_uri(lilv_plugin_get_library_uri(w.plugin)), nullptr)) {
        w.library = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
        lilv_free(path);
    }
    if (w.library == nullptr) {
        // dlerror() has nothing to report when the library's URI gave no path and dlopen() was
        // never called, hence the null check.
        const char* why = ::dlerror();
        fail(ExitCode::PluginLoad, "the LV2 plug-in " + uri_ + " has no library that loads" +
                                       (why != nullptr ? std::string(": ") + why : std::string()));
    }
}

Lv2PluginSource::~Lv2PluginSource() = default;

std::unique_ptr<PluginInstance> Lv2PluginSource::create() { return std::make_unique<Lv2PluginInstance>(*this); }

// Everything tied to one running instance. The features point at members of this same object, so
// it is held by pointer and must not be copied or moved. It has no destructor of its own: close()
// frees the instance.
struct Lv2PluginInstance::Live {
    LilvInstance* instance = nullptr;
    const LV2_State_Interface* state = nullptr;
    std::int32_t maxBlock = kMaxBlockFrames;
    std::int32_t nominalBlock = 512;
    // Two options and the entry of zeros that ends the list; instantiate() fills them.
    LV2_Options_Option options[3] = {};
    LV2_Feature mapFeature{LV2_URID__map, nullptr};
    LV2_Feature unmapFeature{LV2_URID__unmap, nullptr};
    LV2_Feature optionsFeature{LV2_OPTIONS__options, nullptr};
    LV2_Feature boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    const LV2_Feature* features[5] = {&mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr};
    // Atom buffers by port (empty for other ports), 8-byte aligned.
    std::vector<std::vector<std::uint64_t>> atoms;
    // Buffers for ports the checks give no audio: extra audio ports, CV.
    std::vector<std::vector<float>> spare;
    LV2_Atom_Forge forge{};
};

// Starts from the defaults without creating an LV2 instance, so parameters can be read and set
// before there is one.
Lv2PluginInstance::Lv2PluginInstance(Lv2PluginSource& source) : source_(source) {
    controls_.assign(source.ports().size(), 0.0f);
    for (const Lv2Port& p : source.ports()) controls_[p.index] = p.defaultValue;
}

Lv2PluginInstance::~Lv2PluginInstance() { close(); }

std::string Lv2PluginInstance::name() { return source_.name(); }

std::string Lv2PluginInstance::identifier() { return source_.uri(); }

int Lv2PluginInstance::numInputs() const {
    return static_cast<int>(std::count_if(source_.ports().begin(), source_.ports().end(),
                                          [](const Lv2Port& p) { return p.kind == Lv2Port::Kind::AudioIn; }));
}

int Lv2PluginInstance::numOutputs() const {
    return static_cast<int>(std::count_if(source_.ports().begin(), source_.ports().end(),
                                          [](const Lv2Port& p) { return p.kind == Lv2Port::Kind::AudioOut; }));
}

int Lv2PluginInstance::numParameters() const { return static_cast<int>(source_.controls().size()); }

// Maps the plain value onto 0..1: in a range of 20 to 220, a value of 120 reads as 0.5. A range
// without width reads as 0 rather than dividing by zero, as does an index out of range.
float Lv2PluginInstance::parameter(int index) {
    if (index < 0 || index >= numParameters()) return 0.0f;
    const Lv2Port& p = source_.ports()[source_.controls()[static_cast<std::size_t>(index)]];
    if (!(p.maximum > p.minimum)) return 0.0f;
    return (controls_[p.index] - p.minimum) / (p.maximum - p.minimum);
}

// The reverse of parameter(), with rounding. For 0..3, 0.4 gives 1.2, which an integer port stores
// as 1, so it reads back as a third. A toggled port takes its maximum from 0.5 up and its minimum
// below. Bad indexes and non-finite values are ignored.
void Lv2PluginInstance::setParameter(int index, float value) {
    if (index < 0 || index >= numParameters() || !std::isfinite(value)) return;
    const Lv2Port& p = source_.ports()[source_.controls()[static_cast<std::size_t>(index)]];
    const float v = std::clamp(value, 0.0f, 1.0f);
    float plain = p.minimum + v * (p.maximum - p.minimum);
    if (p.toggled) plain = v >= 0.5f ? p.maximum : p.minimum;
    else if (p.integer) plain = std::clamp(std::round(plain), p.minimum, p.maximum);
    // The port is connected to this very element, so a running instance sees the value in its next
    // block.
    controls_[p.index] = plain;
}

int Lv2PluginInstance::numPrograms() const { return static_cast<int>(source_.presets().size()); }

namespace {

// What setPortValue() needs, handed through lilv's single user pointer.
struct PortValues {
    const std::vector<Lv2Port>* ports;
    std::vector<float>* controls;
};

// Only control inputs accept a value from a preset; an unknown symbol or a value that is not the
// size of a float is skipped.
void setPortValue(const char* symbol, void* user, const void* value, std::uint32_t size, std::uint32_t) {
    auto* self = static_cast<PortValues*>(user);
    if (size != sizeof(float)) return;
    for (const Lv2Port& p : *self->ports)
        if (p.symbol == symbol && p.kind == Lv2Port::Kind::ControlIn) std::memcpy(&(*self->controls)[p.index], value, size);
}

}  // namespace

// Creates the instance if there is none, because a preset may carry state for the plug-in itself
// as well as port values. An index out of range or a preset that does not load leaves the controls
// as they were.
void Lv2PluginInstance::selectProgram(int index) {
    if (index < 0 || index >= numPrograms()) return;
    if (!live_) instantiate();
    Lv2PluginSource::World& w = *source_.world_;
    LilvNode* preset = lilv_new_uri(w.world, source_.presets()[static_cast<std::size_t>(index)].c_str());
    LilvState* state = lilv_state_new_from_world(w.world, w.uris.mapFeature(), preset);
    lilv_node_free(preset);
    if (state == nullptr) return;
    PortValues values{&source_.ports(), &controls_};
    lilv_state_restore(state, live_->instance, setPortValue, &values, 0, live_->features);
    lilv_state_free(state);
}

bool Lv2PluginInstance::keepsState() const { return source_.hasStateInterface(); }

bool Lv2PluginInstance::processesInPlace() const { return !source_.inPlaceBroken(); }

// Works on a local Live and hands it to live_ only at the end, so a plug-in that declines to start
// leaves live_ unchanged. Control, atom and spare buffers are connected once here; their vectors
// must not be resized while the instance exists.
void Lv2PluginInstance::instantiate() {
    Lv2PluginSource::World& w = *source_.world_;
    auto live = std::make_unique<Live>();
    // The nominal length has to lie within the maximum announced beside it.
    live->nominalBlock = std::clamp(blockSize_, 1, kMaxBlockFrames);
    live->options[0] = {LV2_OPTIONS_INSTANCE, 0, w.maxBlockLength, sizeof(std::int32_t), w.atomInt, &live->maxBlock};
    live->options[1] = {LV2_OPTIONS_INSTANCE, 0, w.nominalBlockLength, sizeof(std::int32_t), w.atomInt,
                        &live->nominalBlock};
    live->options[2] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    live->mapFeature.data = w.uris.mapFeature();
    live->unmapFeature.data = w.uris.unmapFeature();
    live->optionsFeature.data = live->options;
    live->instance = lilv_plugin_instantiate(w.plugin, rate_, live->features);
    if (live->instance == nullptr)
        fail(ExitCode::PluginLoad, "the LV2 plug-in " + source_.uri() + " declined to start at " +
                                       std::to_string(static_cast<long long>(rate_)) + " Hz");
    // Null when the plug-in offers no state interface; saveProperties() and restoreProperties()
    // check for that.
    live->state = static_cast<const LV2_State_Interface*>(
        lilv_instance_get_extension_data(live->instance, LV2_STATE__interface));
    live->atoms.resize(source_.ports().size());
    live->spare.resize(source_.ports().size());
    for (const Lv2Port& p : source_.ports()) {
        switch (w.connections[p.index]) {
            case Connection::Audio: break;  // each block, to the check's buffers
            case Connection::Control: lilv_instance_connect_port(live->instance, p.index, &controls_[p.index]); break;
            case Connection::AtomIn:
            case Connection::AtomOut:
                // 32 * 1024 bytes make 4096 words of 64 bits, which gives the buffer the 8-byte
                // alignment atoms need.
                live->atoms[p.index].assign(kAtomBytes / sizeof(std::uint64_t), 0);
                lilv_instance_connect_port(live->instance, p.index, live->atoms[p.index].data());
                break;
            case Connection::Buffer:
                live->spare[p.index].assign(kMaxBlockFrames, 0.0f);
                lilv_instance_connect_port(live->instance, p.index, live->spare[p.index].data());
                break;
        }
        // Audio ports beyond the check's channels read and write silence of their own.
        if (w.connections[p.index] == Connection::Audio) live->spare[p.index].assign(kMaxBlockFrames, 0.0f);
    }
    lv2_atom_forge_init(&live->forge, w.uris.mapFeature());
    live_ = std::move(live);
}

// The handle belongs to the current instance. After close(), or a change of sample rate on a live
// instance, it must be fetched again.
const void* Lv2PluginInstance::handle() {
    if (!live_) instantiate();
    return lilv_instance_get_handle(live_->instance);
}

// LV2 fixes the rate when an instance is created, so a live one has to be replaced. Without one,
// the rate is only noted for instantiate().
void Lv2PluginInstance::setSampleRate(double rate) {
    if (!live_ || rate == rate_) {
        rate_ = rate;
        return;
    }
    // A new instance at the new rate, with what the old one kept.
    const std::vector<std::uint8_t> kept = saveProperties();
    // Read before close(), which clears active_. That clearing is also what lets mains(true) below
    // activate the new instance instead of returning early.
    const bool wasActive = active_;
    close();
    rate_ = rate;
    instantiate();
    // Only the plug-in's own properties need carrying over; the control values are in controls_,
    // which the new instance is connected to.
    restoreProperties(kept.data(), kept.size());
    if (wasActive) mains(true);
}

// Asking for the state already held does nothing, so activate and deactivate always alternate.
// Switching on creates the instance if needed; switching off can assume one, since active_ is true
// only while it exists.
void Lv2PluginInstance::mains(bool on) {
    if (on == active_) return;
    if (on) {
        if (!live_) instantiate();
        lilv_instance_activate(live_->instance);
    } else {
        lilv_instance_deactivate(live_->instance);
    }
    active_ = on;
}

// Prepares the atom ports for one block and must run before each lilv_instance_run(): outputs need
// their room announced again, inputs a fresh sequence.
void Lv2PluginInstance::writePosition(const BlockTime& time) {
    Lv2PluginSource::World& w = *source_.world_;
    bool first = true;
    for (const Lv2Port& p : source_.ports()) {
        const Connection c = w.connections[p.index];
        if (c == Connection::AtomOut) {
            // The room the plug-in may fill, as a chunk.
            auto* atom = reinterpret_cast<LV2_Atom*>(live_->atoms[p.index].data());
            // The size leaves out the atom's own 8-byte header: 32768 - 8 = 32760 bytes.
            atom->size = static_cast<std::uint32_t>(kAtomBytes - sizeof(LV2_Atom));
            atom->type = w.atomChunk;
            continue;
        }
        if (c != Connection::AtomIn) continue;
        LV2_Atom_Forge& forge = live_->forge;
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<std::uint8_t*>(live_->atoms[p.index].data()), kAtomBytes);
        LV2_Atom_Forge_Frame sequence;
        // Every atom input gets a sequence, even one without events, so that the previous block's
        // events are not heard again.
        lv2_atom_forge_sequence_head(&forge, &sequence, 0);
        // The time goes to the first atom input; the others hear nothing.
        if (first && time.mode != BlockTime::Mode::None) {
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time(&forge, 0);
            lv2_atom_forge_object(&forge, &object, 0, w.position);
            lv2_atom_forge_key(&forge, w.frame);
            lv2_atom_forge_long(&forge, static_cast<std::int64_t>(time.samplePosition));
            // Below Full, the position carries the frame alone.
            if (time.mode == BlockTime::Mode::Full) {
                // Bars are counted from 0 in 4/4. At 48000 Hz and 120 beats per minute, sample
                // 120000 is 2.5 seconds or 5 beats, which gives bar 1 and barBeat 1.
                const double beats = time.samplePosition / time.sampleRate * time.tempo / 60.0;
                const double bar = std::floor(beats / 4.0);
                lv2_atom_forge_key(&forge, w.speed);
                lv2_atom_forge_float(&forge, time.playing ? 1.0f : 0.0f);
                lv2_atom_forge_key(&forge, w.bar);
                lv2_atom_forge_long(&forge, static_cast<std::int64_t>(bar));
                lv2_atom_forge_key(&forge, w.barBeat);
                lv2_atom_forge_float(&forge, static_cast<float>(beats - 4.0 * bar));
                lv2_atom_forge_key(&forge, w.beatUnit);
                lv2_atom_forge_int(&forge, 4);
                lv2_atom_forge_key(&forge, w.beatsPerBar);
                lv2_atom_forge_float(&forge, 4.0f);
                lv2_atom_forge_key(&forge, w.beatsPerMinute);
                lv2_atom_forge_float(&forge, static_cast<float>(time.tempo));
            }
            lv2_atom_forge_pop(&forge, &object);
        }
        lv2_atom_forge_pop(&forge, &sequence);
        first = false;
    }
}

// Audio ports are connected anew each block because the caller's buffers may differ. frames must
// not exceed kMaxBlockFrames, the maximum the plug-in was told.
void Lv2PluginInstance::process(float** inputs, float** outputs, int frames, const BlockTime& time) {
    // The checks keep to LV2's order; reaching here otherwise is the battery's own fault.
    if (!active_) fail(ExitCode::Failure, "the battery ran an LV2 instance it had not activated");
    Lv2PluginSource::World& w = *source_.world_;
    const int channels = std::max({numInputs(), numOutputs(), 1});
    int in = 0, out = 0;
    for (const Lv2Port& p : source_.ports()) {
        if (w.connections[p.index] != Connection::Audio) continue;
        const bool input = p.kind == Lv2Port::Kind::AudioIn;
        // Inputs and outputs count separately, so the first output takes outputs[0] however many
        // inputs come before it.
        int& k = input ? in : out;
        float* buffer = k < channels ? (input ? inputs : outputs)[k] : live_->spare[p.index].data();
        ++k;
        lilv_instance_connect_port(live_->instance, p.index, buffer);
    }
    writePosition(time);
    lilv_instance_run(live_->instance, static_cast<std::uint32_t>(frames));
}

namespace {

// Called by the plug-in once per property during save(). URIDs hold only for one map, so key and
// type are written as URIs. A record is key, type, flags, length and value: a 20-character key, a
// 30-character type and a 4-byte value take 24 + 34 + 4 + 4 + 4 = 70 bytes.
LV2_State_Status storeProperty(LV2_State_Handle handle, std::uint32_t key, const void* value, std::size_t size,
                               std::uint32_t type, std::uint32_t flags) {
    auto* target = static_cast<std::pair<std::vector<std::uint8_t>*, LV2_URID_Unmap*>*>(handle);
    const auto name = [&](LV2_URID id) {
        const char* uri = target->second->unmap(target->second->handle, id);
        return uri != nullptr ? std::string(uri) : std::string();
    };
    std::vector<std::uint8_t>& bytes = *target->first;
    appendText(bytes, name(key));
    appendText(bytes, name(type));
    appendWord(bytes, flags);
    appendWord(bytes, static_cast<std::uint32_t>(size));
    append(bytes, value, size);
    return LV2_STATE_SUCCESS;
}

// Called by the plug-in during restore(). The first property with the key answers, and null tells
// the plug-in that none was saved. The returned pointer leads into the saved bytes, so they must
// last until restore() returns.
const void* retrieveProperty(LV2_State_Handle handle, std::uint32_t key, std::size_t* size, std::uint32_t* type,
                             std::uint32_t* flags) {
    const auto& properties = *static_cast<const std::vector<Property>*>(handle);
    for (const Property& p : properties) {
        if (p.key != key) continue;
        if (size != nullptr) *size = p.size;
        if (type != nullptr) *type = p.type;
        if (flags != nullptr) *flags = p.flags;
        return p.value;
    }
    return nullptr;
}

}  // namespace

// What the plug-in stores through its state interface, key by key as URIs.
std::vector<std::uint8_t> Lv2PluginInstance::saveProperties() {
    std::vector<std::uint8_t> bytes;
    // No instance or no save function gives no bytes, which restoreProperties() reads as an empty
    // list.
    if (!live_ || live_->state == nullptr || live_->state->save == nullptr) return bytes;
    Lv2PluginSource::World& w = *source_.world_;
    std::pair<std::vector<std::uint8_t>*, LV2_URID_Unmap*> target{&bytes, w.uris.unmapFeature()};
    live_->state->save(lilv_instance_get_handle(live_->instance), storeProperty, &target,
                       LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, live_->features);
    return bytes;
}

// Parses all records before calling the plug-in, so bytes cut short anywhere mean it is not called
// at all. Empty data is valid and calls restore() with nothing to find.
void Lv2PluginInstance::restoreProperties(const std::uint8_t* data, std::size_t size) {
    if (!live_ || live_->state == nullptr || live_->state->restore == nullptr) return;
    Lv2PluginSource::World& w = *source_.world_;
    std::vector<Property> properties;
    Reader reader(data, size);
    while (!reader.done()) {
        std::string key, type;
        Property p;
        if (!reader.text(key) || !reader.text(type) || !reader.word(p.flags)) return;
        std::uint32_t length = 0;
        if (!reader.word(length) || !reader.bytes(length, p.value)) return;
        p.size = length;
        // Maps the URIs back to this map's numbers, which are what the plug-in will pass to
        // retrieveProperty().
        p.key = w.uris(key.c_str());
        p.type = w.uris(type.c_str());
        properties.push_back(p);
    }
    live_->state->restore(lilv_instance_get_handle(live_->instance), retrieveProperty, &properties, 0,
                          live_->features);
}

// The magic, the control inputs' values, then the plug-in's own properties.
std::vector<std::uint8_t> Lv2PluginInstance::saveState(bool) {
    if (!live_) instantiate();
    std::vector<std::uint8_t> bytes;
    append(bytes, kStateMagic, sizeof kStateMagic);
    appendWord(bytes, static_cast<std::uint32_t>(source_.controls().size()));
    // Plain values, not 0..1, in parameter order.
    for (const std::size_t port : source_.controls()) append(bytes, &controls_[port], sizeof(float));
    const std::vector<std::uint8_t> properties = saveProperties();
    bytes.insert(bytes.end(), properties.begin(), properties.end());
    return bytes;
}

// Magic and control count are checked before anything changes, so bytes of another kind, or from a
// plug-in with a different number of control inputs, leave the instance as it was.
void Lv2PluginInstance::restoreState(const std::vector<std::uint8_t>& state, bool) {
    if (!live_) instantiate();
    Reader reader(state.data(), state.size());
    const std::uint8_t* magic = nullptr;
    std::uint32_t count = 0;
    if (!reader.bytes(sizeof kStateMagic, magic) || std::memcmp(magic, kStateMagic, sizeof kStateMagic) != 0 ||
        !reader.word(count) || count != source_.controls().size())
        return;
    const std::uint8_t* values = nullptr;
    if (!reader.bytes(count * sizeof(float), values)) return;
    // Copied bytewise because the values have no guaranteed alignment within the saved bytes.
    for (std::uint32_t i = 0; i < count; ++i)
        std::memcpy(&controls_[source_.controls()[i]], values + i * sizeof(float), sizeof(float));
    // The properties begin after the magic, the count and the values: with three controls, 4 + 4 +
    // 12 = 20 bytes in.
    const std::size_t used = sizeof kStateMagic + sizeof count + count * sizeof(float);
    restoreProperties(state.data() + used, state.size() - used);
}

// Can be called repeatedly, as the destructor may follow an earlier close(). LV2 wants an active
// instance deactivated before it is freed, and the buffers in live_ go last because the instance's
// ports point into them.
void Lv2PluginInstance::close() {
    if (!live_) return;
    if (active_) lilv_instance_deactivate(live_->instance);
    active_ = false;
    lilv_instance_free(live_->instance);
    live_.reset();
}

}  // namespace hosttool
