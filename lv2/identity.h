// The LV2 names of Morrowvane: its URIs and the port layout, shared by the
// plug-in and the generator of its description, so the two never disagree.
#pragma once

#include <cstdint>

namespace lv2layer {

inline constexpr const char* kPluginUri = "urn:fernwhistle:morrowvane";
// Key of the state chunk in saved state; its value is the VST chunk's bytes.
inline constexpr const char* kChunkKeyUri = "urn:fernwhistle:morrowvane#chunk";
inline constexpr const char* kPresetUriPrefix = "urn:fernwhistle:morrowvane:preset:";
inline constexpr const char* kBinaryName = "morrowvane.so";
inline constexpr const char* kLicenseUri = "http://opensource.org/licenses/isc";
inline constexpr const char* kMaintainerMbox = "mailto:packages@fernwhistle.example";

// Port indices: two audio inputs, two audio outputs, the atom input for the
// transport, then one control input per parameter in parameter index order,
// then the output controls of lv2/status_ports.h (lv2/port_layout.h numbers
// them). Saved sessions name ports
// by number: a new port only ever goes last.
enum Port : std::uint32_t {
    kInputLeft = 0,
    kInputRight = 1,
    kOutputLeft = 2,
    kOutputRight = 3,
    kTransport = 4,
    kFirstParameter = 5,
};

}  // namespace lv2layer
