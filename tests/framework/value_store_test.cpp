// The base class's value store: cells, clamping, plain values and display.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "framework/plugin.h"

namespace {

// Exercises the plugin base class's value store through a probe that has one ranged and one choice
// parameter. A write by normalised or plain value ends in a normalised cell, and the probe's
// parameterChanged override records the index and plain value it is notified with. Tests compare
// those records with what the cells read back, so both sides of a write are checked. Each test
// builds its own probe, so no cell or record carries over.
class StoreProbe : public zrn::Plugin {
public:
    // The order of the two calls fixes the indices the tests use: pitch is 0, the twelve-label
    // choice is 1.
    StoreProbe() {
        zrn::Parameter pitch;
        pitch.id = "pitch";
        pitch.minValue = -12.0f;
        pitch.maxValue = 12.0f;
        pitch.precision = 0;
        addParameter(pitch);
        addParameter(zrn::makeChoiceParameter("grab", "Grab", std::vector<std::string>(12, "x"), 11));
    }
    void process(zrn::ProcessContext&) override {}
    void parameterChanged(std::int32_t index, float plain) override { changes.push_back({index, plain}); }
    bool formatParameter(std::int32_t index, std::string& text, float plain) override {
        // Returning false leaves the text to the base class; customText lets one test compare both
        // paths for the same parameter.
        if (index != 1 || !customText) return false;
        text = "custom " + std::to_string(static_cast<int>(plain));
        return true;
    }
    struct Change {
        std::int32_t index;
        float plain;
    };
    std::vector<Change> changes;
    bool customText = false;
};

TEST(ValueStore, CellsStartAtTheNormalisedDefault) {
    StoreProbe p;
    ASSERT_EQ(p.parameterCount(), 2);
    ASSERT_EQ(p.parameterValues.size(), 2u);
    // Pitch spans 24 from -12, so a cell of 0.5 is plain 0; label 11 of 0 to 11 fills its cell to
    // 1.
    EXPECT_EQ(p.normalisedValue(0), 0.5f);
    EXPECT_EQ(p.normalisedValue(1), 1.0f);
    EXPECT_TRUE(p.changes.empty()) << "adding a parameter is not a change";
}

TEST(ValueStore, SetNormalisedClampsStoresAndNotifies) {
    StoreProbe p;
    p.setNormalisedValue(0, 1.7f);
    EXPECT_EQ(p.normalisedValue(0), 1.0f);
    p.setNormalisedValue(0, -0.2f);
    EXPECT_EQ(p.normalisedValue(0), 0.0f);
    p.setNormalisedValue(1, 0.5f);
    ASSERT_EQ(p.changes.size(), 3u);
    EXPECT_EQ(p.changes[0].plain, 12.0f);
    EXPECT_EQ(p.changes[1].plain, -12.0f);
    EXPECT_EQ(p.changes[2].index, 1);
    EXPECT_EQ(p.changes[2].plain, 6.0f) << "lroundf(5.5) = 6";
}

TEST(ValueStore, NanNeverReachesACell) {
    StoreProbe p;
    p.setNormalisedValue(0, 0.25f);
    // The valid write above was recorded too, so it is dropped before the NaN writes.
    p.changes.clear();
    p.setNormalisedValue(0, std::nanf(""));
    p.setPlainValue(0, std::nanf(""));
    EXPECT_EQ(p.normalisedValue(0), 0.25f);
    EXPECT_TRUE(p.changes.empty());
}

TEST(ValueStore, InvalidIndicesAreIgnored) {
    StoreProbe p;
    // Below the range, the first index past the two parameters, and one far beyond.
    for (int index : {-1, 2, 1000}) {
        p.setNormalisedValue(index, 0.3f);
        p.setPlainValue(index, 3.0f);
        EXPECT_EQ(p.normalisedValue(index), 0.0f);
        EXPECT_EQ(p.plainValue(index), 0.0f);
        EXPECT_EQ(p.parameterDisplayText(index), "");
    }
    EXPECT_TRUE(p.changes.empty());
}

TEST(ValueStore, SetPlainMapsClampsAndNotifiesWithTheStoredValue) {
    StoreProbe p;
    p.setPlainValue(0, -7.0f);
    // (-7 + 12) / 24 is 5/24, which a float cannot hold exactly, hence the tolerant comparison.
    EXPECT_FLOAT_EQ(p.normalisedValue(0), 5.0f / 24.0f);
    EXPECT_FLOAT_EQ(p.plainValue(0), -7.0f);
    p.setPlainValue(0, 200.0f);
    EXPECT_EQ(p.normalisedValue(0), 1.0f);
    p.setPlainValue(1, 6.4f);
    EXPECT_EQ(p.changes.back().plain, 6.0f) << "notified with the plain value the cell maps to";
    EXPECT_EQ(p.plainValue(1), 6.0f);
}

TEST(ValueStore, DisplayTextUsesTheHookFirst) {
    StoreProbe p;
    // At precision 0 this rounds to zero, and the text must carry no minus sign.
    p.setPlainValue(0, -0.3f);
    EXPECT_EQ(p.parameterDisplayText(0), "0");
    EXPECT_EQ(p.parameterDisplayText(1), "x");
    p.customText = true;
    EXPECT_EQ(p.parameterDisplayText(1), "custom 11");
    EXPECT_EQ(p.parameterDisplayText(0), "0") << "the hook declined parameter 0";
}

TEST(ValueStore, NewObjectDefaults) {
    StoreProbe p;
    EXPECT_EQ(p.numInputs, 2);
    EXPECT_EQ(p.numOutputs, 2);
    EXPECT_FALSE(p.isSynth);
    EXPECT_FALSE(p.receivesMidi);
    EXPECT_FALSE(p.sendsMidi);
    EXPECT_EQ(p.initialDelay, 0);
    EXPECT_EQ(p.tailSize, 0);
    EXPECT_EQ(p.sampleRate, 44100.0);
    EXPECT_EQ(p.blockSize, 128);
    EXPECT_FALSE(p.prepared);
    // Two parameters were added in the constructor, so this also shows that adding them does not
    // mark the state as changed.
    EXPECT_FALSE(p.stateChanged.load());
    EXPECT_EQ(p.currentProgram, 0);
    EXPECT_EQ(p.midiInCount, 0);
    EXPECT_EQ(p.midiOutCount, 0);
}

}  // namespace
