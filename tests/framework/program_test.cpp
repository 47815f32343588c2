// Factory programs: selection, partial programs, names and the reset request.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "engine/controls.h"
#include "framework/plugin.h"

using namespace morrowvane;

namespace {

class ProgramProbe : public zrn::Plugin {
public:
    explicit ProgramProbe(bool withFactoryPrograms = true) {
        for (int i = 0; i < morrowvane::kParameterCount; ++i)
            addParameter(morrowvane::makeParameter(static_cast<morrowvane::ParameterIndex>(i)));
        if (withFactoryPrograms)
            for (const auto& program : morrowvane::kFactoryPrograms)
                addProgram(program.name, {std::begin(program.values), std::end(program.values)});
    }
    void process(zrn::ProcessContext&) override {}
    void parameterChanged(std::int32_t index, float plain) override { changes.push_back({index, plain}); }
    std::vector<float> cells() const {
        std::vector<float> values;
        for (const auto& cell : parameterValues) values.push_back(cell->load());
        return values;
    }
    struct Change {
        std::int32_t index;
        float plain;
        bool operator==(const Change&) const = default;
    };
    std::vector<Change> changes;
};

TEST(FactoryPrograms, TheFirstHoldsExactlyTheDefaultsAndNamesFitTheHost) {
    const auto& first = morrowvane::kFactoryPrograms[0];
    for (int i = 0; i < morrowvane::kParameterCount; ++i)
        EXPECT_EQ(first.values[i], morrowvane::makeParameter(static_cast<morrowvane::ParameterIndex>(i)).defaultValue)
            << "parameter " << i;
    // strlen leaves out the terminating null, so a name at the limit takes 25 bytes with it.
    for (const auto& program : morrowvane::kFactoryPrograms) EXPECT_LE(std::strlen(program.name), 24u) << program.name;
}

TEST(FactoryPrograms, EveryValueLiesInItsParametersRange) {
    for (const auto& program : morrowvane::kFactoryPrograms)
        for (int i = 0; i < morrowvane::kParameterCount; ++i) {
            const zrn::Parameter p = morrowvane::makeParameter(static_cast<morrowvane::ParameterIndex>(i));
            // Both limits are inclusive. A NaN in the table fails here too, since comparisons with
            // NaN are false.
            EXPECT_GE(program.values[i], p.minValue) << program.name << ", " << p.name;
            EXPECT_LE(program.values[i], p.maxValue) << program.name << ", " << p.name;
        }
}

TEST(SetProgram, WritesEveryCellInIndexOrderAndAsksForAReset) {
    ProgramProbe probe;
    // A new object already reports program 0, so selecting 1 makes the index change visible.
    probe.setProgram(1);
    EXPECT_EQ(probe.currentProgram, 1);
    // exchange reads the flag and clears it, so the check after the second selection sees a new
    // request and not this one.
    EXPECT_TRUE(probe.stateChanged.exchange(false));
    ASSERT_EQ(probe.changes.size(), 8u);
    // Plain units, in parameter order. Grain's 110 on a range of 10 to 180 is held as 100/170,
    // hence the comparisons that allow for rounding.
    const float plains[] = {100, 6, 0, 0, 0, 110, 12, 6};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(probe.changes[static_cast<std::size_t>(i)].index, i);
        EXPECT_FLOAT_EQ(probe.changes[static_cast<std::size_t>(i)].plain, plains[i]);
    }
    probe.setProgram(1);
    EXPECT_TRUE(probe.stateChanged.load()) << "selecting the same program again resets again";
    // Eight more notifications: cells that already hold the value are written and reported again.
    EXPECT_EQ(probe.changes.size(), 16u);
}

TEST(SetProgram, InvalidIndicesChangeNothingAtAll) {
    ProgramProbe probe;
    probe.setProgram(2);
    // Selecting program 2 set the flag and filled the log; both are emptied so that a side effect
    // of a bad index shows.
    probe.stateChanged.store(false);
    probe.changes.clear();
    const std::vector<float> before = probe.cells();
    // There are three factory programs, so 3 is the first index past the end.
    for (std::int32_t index : {3, -1, INT_MIN, INT_MAX}) {
        probe.setProgram(index);
        EXPECT_EQ(probe.currentProgram, 2) << index;
        EXPECT_EQ(probe.cells(), before) << index;
        EXPECT_FALSE(probe.stateChanged.load()) << index;
        EXPECT_TRUE(probe.changes.empty()) << index;
    }
}

TEST(SetProgram, ProgramsLongerOrShorterThanTheParameterTable) {
    ProgramProbe probe(false);
    probe.addProgram("ten values", {0, 1, 1, 10, 1, 20, 30, 1, 99, 99});
    probe.addProgram("five values", {50, 12, 4, 40, 12});
    probe.setProgram(0);
    EXPECT_EQ(probe.changes.size(), 8u) << "values beyond the parameters are ignored";
    const std::vector<float> afterTen = probe.cells();
    probe.changes.clear();
    probe.setProgram(1);
    ASSERT_EQ(probe.changes.size(), 5u);
    const std::vector<float> afterFive = probe.cells();
    // 50 of 100 gives 0.5, 12 of 12 gives 1, and 12 on pitch's -12 to 12 gives 1.
    EXPECT_EQ(afterFive[0], 0.5f);
    EXPECT_EQ(afterFive[1], 1.0f);
    EXPECT_EQ(afterFive[4], 1.0f);
    // These three still hold 20, 30 and 1 from the longer program. Their defaults are 10, 0 and
    // 11, so a fall back to defaults would fail here.
    for (std::size_t i = 5; i < 8; ++i) EXPECT_EQ(afterFive[i], afterTen[i]) << "parameter " << i << " keeps its value";
}

TEST(SetProgram, AProgramValueThatIsNaNLeavesItsParameter) {
    ProgramProbe probe(false);
    probe.addProgram("broken", {NAN, 6, NAN, 50});
    const std::vector<float> before = probe.cells();
    probe.setProgram(0);
    const std::vector<float> after = probe.cells();
    EXPECT_EQ(after[0], before[0]);
    // 6 of 12, and below it 50 of 100: a NaN skips its own parameter and the values after it still
    // apply.
    EXPECT_EQ(after[1], 0.5f);
    EXPECT_EQ(after[2], before[2]);
    EXPECT_EQ(after[3], 0.5f);
    EXPECT_TRUE(probe.stateChanged.load());
}

TEST(SetProgram, AnEffectWithoutParametersStillAsksForAReset) {
    struct Bare : zrn::Plugin {
        void process(zrn::ProcessContext&) override {}
    } bare;
    bare.addProgram("empty", {1, 2, 3});
    bare.setProgram(0);
    EXPECT_EQ(bare.currentProgram, 0);
    EXPECT_TRUE(bare.stateChanged.load());
}

TEST(ProgramNames, ByIndexAndForTheCurrentProgram) {
    ProgramProbe probe;
    EXPECT_STREQ(probe.currentProgramName(), "Live Ready");
    EXPECT_STREQ(probe.programName(2), "Chopped Octave");
    // A bad index yields a null pointer here, while currentProgramName answers with an empty
    // string.
    EXPECT_EQ(probe.programName(3), nullptr);
    EXPECT_EQ(probe.programName(-1), nullptr);
    probe.setProgram(1);
    EXPECT_STREQ(probe.currentProgramName(), "Slow Break");
    probe.currentProgram = 9;  // not reachable through setProgram
    EXPECT_STREQ(probe.currentProgramName(), "");
    probe.currentProgram = -1;
    EXPECT_STREQ(probe.currentProgramName(), "");
}

TEST(ProgramNames, AnEmptyTableShowsOneProgramCalledDefault) {
    ProgramProbe probe(false);
    EXPECT_STREQ(probe.currentProgramName(), "Default");
    EXPECT_STREQ(probe.programName(0), "Default");
    EXPECT_EQ(probe.programName(1), nullptr);
    EXPECT_EQ(probe.programName(-1), nullptr);
    const std::vector<float> before = probe.cells();
    // Index 0 has a name to show but no entry in the table, so selecting it is refused like an
    // index out of range.
    probe.setProgram(0);
    EXPECT_EQ(probe.cells(), before);
    EXPECT_FALSE(probe.stateChanged.load()) << "the canned program cannot be selected";
}

}  // namespace
