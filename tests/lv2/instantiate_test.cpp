// What instantiate takes from the host: a sample rate it can run at, and the
// block size from the options (the largest block before the usual one).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include "lv2/instance.h"
#include "support/lv2_host.h"

namespace {

// One entry of the host's options array: key is a URI, mapped to a number before the plug-in sees
// it, and value is offered as a 32-bit atom Int.
struct Option {
    const char* key;
    std::int32_t value;
};

struct BlockCase {
    const char* what;
    std::vector<Option> options;
    std::int32_t blockSize;
};

void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.what; }

// The plug-in's own handle, with the map and these options offered.
LV2_Handle instantiate(double rate, const std::vector<Option>& given) {
    LV2_URID_Map& map = testing_host::urisMap();
    // The options point into this vector. Static storage keeps those pointers good after the
    // return, but only until the next call refills it.
    static std::vector<std::int32_t> values;
    values.clear();
    // The values all go in before any address is taken: a push_back after that could move the
    // storage and leave earlier options pointing at freed memory.
    for (const Option& o : given) values.push_back(o.value);
    std::vector<LV2_Options_Option> options;
    for (std::size_t i = 0; i < given.size(); ++i) {
        options.push_back({LV2_OPTIONS_INSTANCE, 0, map.map(nullptr, given[i].key), sizeof(std::int32_t),
                           map.map(nullptr, LV2_ATOM__Int), &values[i]});
    }
    // An entry with key 0 and no value ends the array, since LV2 passes no count. It is pushed
    // before options.data() is taken below.
    options.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
    const LV2_Feature mapFeature{LV2_URID__map, &map};
    const LV2_Feature optionsFeature{LV2_OPTIONS__options, options.data()};
    const LV2_Feature* features[] = {&mapFeature, &optionsFeature, nullptr};
    const LV2_Descriptor* descriptor = lv2_descriptor(0);
    return descriptor->instantiate(descriptor, rate, "", features);
}

class BlockSizeOption : public ::testing::TestWithParam<BlockCase> {};

TEST_P(BlockSizeOption, GivesTheEffectItsBlockSize) {
    const BlockCase& c = GetParam();
    LV2_Handle handle = instantiate(48000.0, c.options);
    ASSERT_NE(handle, nullptr);
    // The cast holds only while the handle is a pointer to lv2layer::Instance; the block size is
    // read from inside the plug-in, not through LV2.
    EXPECT_EQ(static_cast<lv2layer::Instance*>(handle)->plugin->blockSize, c.blockSize);
    lv2_descriptor(0)->cleanup(handle);
}

constexpr const char* kMax = LV2_BUF_SIZE__maxBlockLength;
constexpr const char* kNominal = LV2_BUF_SIZE__nominalBlockLength;

// The cases with both keys hold 1024 and 256 in either order, so taking simply the first or the
// last match would give 256 in one of them.
INSTANTIATE_TEST_SUITE_P(
    Options, BlockSizeOption,
    ::testing::Values(BlockCase{"none: the framework's 128", {}, 128},
                      BlockCase{"the largest block", {{kMax, 512}}, 512},
                      BlockCase{"the usual block alone", {{kNominal, 256}}, 256},
                      BlockCase{"the largest block after the usual one", {{kNominal, 256}, {kMax, 1024}}, 1024},
                      BlockCase{"the largest block before the usual one", {{kMax, 1024}, {kNominal, 256}}, 1024},
                      BlockCase{"a largest block of 0 is no answer", {{kMax, 0}, {kNominal, 256}}, 256},
                      BlockCase{"a negative usual block is no answer", {{kNominal, -64}}, 128}));

TEST(Instantiate, RefusesARateItCannotRunAt) {
    // NaN compares false with everything, so a test such as rate <= 0 alone would let it through.
    for (const double rate : {0.0, -48000.0, std::numeric_limits<double>::quiet_NaN()}) {
        LV2_Handle handle = instantiate(rate, {});
        EXPECT_EQ(handle, nullptr) << rate;
        if (handle != nullptr) lv2_descriptor(0)->cleanup(handle);
    }
}

}  // namespace
