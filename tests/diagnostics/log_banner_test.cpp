// The banner of a log session names the rate of the first preparation, and
// marks one the effect does not run at or could not get the memory for, so a
// reader of the log sees why an instance left its audio untouched.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "diagnostics/debug_log.h"
#include "support/debug_log_file.h"
#include "support/temp_folder.h"

using testing_host::logPathIn;
using testing_host::readText;
using testing_host::splitLines;
using testing_host::TempFolder;

namespace {

TEST(LogBanner, MarksARateTheEffectDoesNotRunAt) {
    const struct {
        double rate;
        bool noHistory;
        const char* banner;
    } cases[] = {
        {44100.0, false, "44100"},
        {768000.0, false, "768000"},
        {768000.0, true, "768000 (no memory for the history: input passed through)"},
        {768001.0, false, "768001 (unsupported)"},
        {768001.0, true, "768001 (unsupported)"},
        {4e6, false, "4000000 (unsupported)"},
        {0.0, false, "0 (unsupported)"},
        {1.0, false, "1"},
        {0.25, false, "0 (unsupported)"},
        {1e-310, false, "0 (unsupported)"},
    };
    for (const auto& c : cases) {
        TempFolder temp;
        {
            DebugLog log;
            log.start(temp.path(), c.rate, c.noHistory);
            log.stop();
        }
        const std::vector<std::string> lines = splitLines(readText(logPathIn(temp.path())));
        ASSERT_GE(lines.size(), 2u) << c.rate;
        EXPECT_EQ(lines[1], std::string(testing_host::kBannerPrefix) + c.banner);
    }
}

}  // namespace
