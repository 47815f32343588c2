// The bundle's Turtle: what the built description tells a host besides the
// ports (version, licence, maintainer, controls hidden from it), and names
// with control characters written so that lilv reads them back unchanged.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <lv2/port-props/port-props.h>

#include "engine/controls.h"
#include "engine/morrowvane.h"
#include "lv2/ttl_writer.h"
#include "support/lv2_host.h"

using namespace morrowvane;

namespace {

using testing_host::Lv2World;

std::string text(const LilvNode* node) { return node != nullptr ? lilv_node_as_string(node) : "<none>"; }

// The plug-in's own value of `property` in the description.
std::string valueOf(const Lv2World& world, const char* property) {
    LilvNode* predicate = world.uri(property);
    LilvNodes* values = lilv_plugin_get_value(world.plugin, predicate);
    // Anything but exactly one value is a failure, so a property stated twice is caught as well as
    // one left out. The text is copied here because the first node belongs to the collection freed
    // next.
    std::string out = lilv_nodes_size(values) == 1 ? text(lilv_nodes_get_first(values)) : "<not one value>";
    lilv_nodes_free(values);
    lilv_node_free(predicate);
    return out;
}

TEST(Lv2Description, NamesVersionLicenceAndMaintainer) {
    const Lv2World world;
    ASSERT_NE(world.plugin, nullptr);
    // 1.6.0: LV2 counts minor and micro versions only.
    EXPECT_EQ(valueOf(world, LV2_CORE__minorVersion), "6");
    EXPECT_EQ(valueOf(world, LV2_CORE__microVersion), "0");
    EXPECT_EQ(valueOf(world, "http://usefulinc.com/ns/doap#license"), "http://opensource.org/licenses/isc");
    LilvNode* author = lilv_plugin_get_author_name(world.plugin);
    LilvNode* mail = lilv_plugin_get_author_email(world.plugin);
    EXPECT_EQ(text(author), "Fernwhistle");
    EXPECT_EQ(text(mail), "mailto:packages@fernwhistle.example");
    lilv_node_free(author);
    lilv_node_free(mail);
}

// "Host Slot" and "Dry/Wet" never change the sound: still ports, with their
// symbols and ranges, but not for a host to show. No other port is hidden.
TEST(Lv2Description, HidesTheTwoControlsThatChangeNothing) {
    const Lv2World world;
    ASSERT_NE(world.plugin, nullptr);
    LilvNode* notOnGui = world.uri(LV2_PORT_PROPS__notOnGUI);
    // Gathers index and symbol of each hidden port in port order, so one comparison proves both
    // that these two are hidden and that no others are.
    std::string hidden;
    for (std::uint32_t i = 0; i < lilv_plugin_get_num_ports(world.plugin); ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(world.plugin, i);
        if (lilv_port_has_property(world.plugin, port, notOnGui))
            hidden += std::to_string(i) + " " + text(lilv_port_get_symbol(world.plugin, port)) + "; ";
    }
    lilv_node_free(notOnGui);
    EXPECT_EQ(hidden, "5 output; 8 mix; ");
}

// Gives each test a fresh folder: SetUp makes it, write() fills it with a bundle for lilv to load,
// and TearDown deletes it.
class TempBundle : public ::testing::Test {
protected:
    void SetUp() override {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/ttl-writer-XXXXXX";
        // mkdtemp replaces the X's in place, hence the writable string. The folder is recorded
        // only on success, since TearDown runs even after a failed SetUp.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }
    // Writes the three files of `plugin`'s bundle; returns all their text.
    std::string write(const zrn::Plugin& plugin) {
        std::string all;
        const auto one = [&](const char* name, void (*writer)(std::ostream&, const zrn::Plugin&)) {
            std::ostringstream out;
            writer(out, plugin);
            // The temporary stream closes at the end of this statement, so the file is complete
            // before lilv opens it.
            std::ofstream(folder + "/" + name, std::ios::binary) << out.str();
            all += out.str();
        };
        one("manifest.ttl", lv2layer::writeManifest);
        one("morrowvane.ttl", lv2layer::writeDescription);
        one("presets.ttl", lv2layer::writePresets);
        return all;
    }
    std::string folder;
};

TEST_F(TempBundle, NamesWithControlCharactersReadBackUnchanged) {
    Morrowvane plugin;
    const std::string effect = "Morrow\x01vane";
    // Mixes characters that have a short Turtle escape (newline, quote, backslash, return, tab)
    // with two that need a numeric one, 0x7f and 0x1f.
    const std::string time = "Ti\nme \"1\" \\ \r\t\x7f\x1f";
    // The literal is split because a hex escape takes every hex digit that follows: "\x0816" would
    // be read as a single escape.
    const std::string label = "1/\x08" "16\x0c";
    const std::string unit = "\x03ms";
    const std::string program = "Live\x02Ready\n";
    plugin.effectName = effect.c_str();
    plugin.parameters[morrowvane::kTime].name = time;
    plugin.parameters[morrowvane::kTime].choices[1] = label;
    plugin.parameters[morrowvane::kLfo].unit = unit;
    plugin.programs[0].name = program;
    const std::string written = write(plugin);
    for (const char c : written) {
        // Where char is signed, bytes from 0x80 up would be negative and fail the test for >=
        // 0x20. Newline is let through because the files' own lines end in it.
        const auto byte = static_cast<unsigned char>(c);
        ASSERT_TRUE(c == '\n' || (byte >= 0x20 && byte != 0x7f)) << "control character " << int{byte} << " written as is";
    }

    const Lv2World world(folder.c_str());
    ASSERT_NE(world.plugin, nullptr) << "lilv could not read the bundle";
    LilvNode* name = lilv_plugin_get_name(world.plugin);
    EXPECT_EQ(text(name), effect);
    lilv_node_free(name);
    // Ports are looked up by number, so a port added ahead of "Time" shifts this 6 and the 11
    // below.
    const LilvPort* timePort = lilv_plugin_get_port_by_index(world.plugin, 6);
    LilvNode* portName = lilv_port_get_name(world.plugin, timePort);
    EXPECT_EQ(text(portName), time);
    lilv_node_free(portName);
    LilvScalePoints* points = lilv_port_get_scale_points(world.plugin, timePort);
    std::string second = "<missing>";
    LILV_FOREACH (scale_points, it, points) {
        const LilvScalePoint* point = lilv_scale_points_get(points, it);
        // Finds the point by its value, not its place in the collection: choices[1] has the value
        // 1, which a float holds exactly.
        if (lilv_node_as_float(lilv_scale_point_get_value(point)) == 1.0f) second = text(lilv_scale_point_get_label(point));
    }
    lilv_scale_points_free(points);
    EXPECT_EQ(second, label);

    const LilvPort* lfoPort = lilv_plugin_get_port_by_index(world.plugin, 11);
    LilvNode* unitKey = world.uri("http://lv2plug.in/ns/extensions/units#unit");
    LilvNode* symbolKey = world.uri("http://lv2plug.in/ns/extensions/units#symbol");
    LilvNodes* units = lilv_port_get_value(world.plugin, lfoPort, unitKey);
    ASSERT_NE(units, nullptr);
    // The symbol hangs on the unit's node, not on the port, so it takes two lookups: port to unit,
    // then unit to symbol.
    LilvNode* symbol = lilv_world_get(world.world, lilv_nodes_get_first(units), symbolKey, nullptr);
    EXPECT_EQ(text(symbol), unit);
    for (LilvNode* n : {unitKey, symbolKey, symbol}) lilv_node_free(n);
    lilv_nodes_free(units);

    LilvNode* preset = world.uri("urn:fernwhistle:morrowvane:preset:0");
    // The preset's own data must be loaded into the world before a state can be built from it.
    lilv_world_load_resource(world.world, preset);
    LilvState* state = lilv_state_new_from_world(world.world, &testing_host::urisMap(), preset);
    lilv_node_free(preset);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(std::string(lilv_state_get_label(state)), program);
    lilv_state_free(state);
}

}  // namespace
