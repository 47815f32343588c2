// The scanner's record as JSON: whatever a plug-in answers, a JSON reader
// reads it back, texts as texts and numbers as numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tools/core/info_printer.h"
#include "tools/vst/plugin_info.h"

namespace {

using hosttool::PluginInfo;

// The last argument, true, asks printInfo() for the JSON form, which printed() below parses. The
// raw text is kept apart because digits and spacing can only be checked before parsing.
std::string printedText(const PluginInfo& info) {
    std::ostringstream out;
    hosttool::printInfo(hosttool::describe(info), out, true);
    return out.str();
}

// ordered_json keeps the keys as they were printed, which the checks on the first and last key
// rely on; plain json would sort them. parse() throws on malformed text.
nlohmann::ordered_json printed(const PluginInfo& info) { return nlohmann::ordered_json::parse(printedText(info)); }

struct TextCase {
    const char* raw;       // as the plug-in answered
    // Null where the table gives no exact text; the loop then picks its check from the bytes in
    // raw.
    const char* expected;  // as a JSON reader reads it
};

TEST(InfoJson, EveryTextReadsBackAndBytesThatAreNotUtf8AreReplaced) {
    // The \xff and \xbd literals are split because a hex escape takes in every hex digit after it:
    // the c and d would otherwise join the escape.
    const TextCase cases[] = {
        {"plain", "plain"},
        {"quote \" backslash \\ newline \n tab \t bell \x07 delete \x7f", nullptr},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5", nullptr},
        {"ab\xff" "cd", "ab\xef\xbf\xbd" "cd"},
        {"cut short \xc3", "cut short \xef\xbf\xbd"},
        {"overlong \xc0\xaf!", nullptr},
        {"surrogate \xed\xa0\x80!", nullptr},
    };
    for (const TextCase& c : cases) {
        PluginInfo info;
        info.effectName = c.raw;
        info.programs = {c.raw};
        nlohmann::ordered_json json;
        ASSERT_NO_THROW(json = printed(info)) << c.raw;
        const std::string name = json["name"].get<std::string>();
        EXPECT_EQ(json["programs"][0], name);
        if (c.expected != nullptr) {
            EXPECT_EQ(name, c.expected);
        } else if (std::string(c.raw).find_first_of("\xc0\xed") != std::string::npos) {
            // How many replacement characters stand for one bad sequence is left open. At least
            // one must appear, and the '!' after the bad bytes must survive.
            EXPECT_NE(name.find("\xef\xbf\xbd"), std::string::npos) << c.raw;
            EXPECT_EQ(name.back(), '!');
        } else {
            EXPECT_EQ(name, c.raw);
        }
    }
}

TEST(InfoJson, NumbersAreNumbersInTheOrderAScannerListsThem) {
    PluginInfo info;
    // The bytes 54 71 37 73 are the letters T, q, 7 and s, so one number tests both the text and
    // the numeric form of the id.
    info.uniqueId = 0x54713773;
    info.numInputs = 2;
    hosttool::ParameterInfo level;
    level.value = 0.3f;
    hosttool::ParameterInfo broken;
    broken.index = 1;
    broken.value = std::numeric_limits<float>::quiet_NaN();
    info.parameters = {level, broken};
    const nlohmann::ordered_json json = printed(info);
    // A float's value to the digits it holds, not its double's.
    EXPECT_NE(printedText(info).find("\"value\": 0.300000012,"), std::string::npos) << printedText(info);
    EXPECT_EQ(json.begin().key(), "file");
    EXPECT_EQ((--json.end()).key(), "currentProgram");
    EXPECT_EQ(json["uniqueId"], "Tq7s");
    EXPECT_EQ(json["uniqueIdNumber"], 0x54713773);
    EXPECT_EQ(json["numInputs"], 2);
    ASSERT_TRUE(json["parameters"][0]["value"].is_number_float());
    // Narrowing the parsed double must give back the very same float, so the printed digits lose
    // nothing.
    EXPECT_EQ(static_cast<float>(json["parameters"][0]["value"].get<double>()), 0.3f);
    // Not a number has no JSON spelling.
    EXPECT_TRUE(json["parameters"][1]["value"].is_null());
    EXPECT_TRUE(json["parameters"][1]["index"].is_number_integer());
}

}  // namespace
