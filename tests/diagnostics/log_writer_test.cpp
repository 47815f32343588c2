// The CSV log writer driven directly: what a log session writes, when it
// flushes, its line limit, losses while the ring is full, and its failures.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "diagnostics/debug_log.h"
#include "support/debug_log_file.h"
#include "support/temp_folder.h"

using testing_host::eventually;
using testing_host::logPathIn;
using testing_host::readText;
using testing_host::splitLines;
using testing_host::TempFolder;

namespace {

// Copied into std::string so that expected text can be joined with + and the sample rate cut off a
// banner line by size().
const std::string kBannerPrefix = testing_host::kBannerPrefix;
const std::string kHeader = testing_host::kLogHeader;

// Counts commas plus one, so an empty line counts as one column. Quoting is not handled; the
// expected lines have none.
std::size_t columns(const std::string& line) {
    std::size_t n = 1;
    for (char c : line) n += c == ',';
    return n;
}

// Equal indices mean the ring has been consumed, not that the lines have reached the file. Tests
// that wait on this still call stop() before they read the file.
bool caughtUp(const DebugLog& log) { return log.readIndex.load() == log.writeIndex.load(); }

// The frame field serves as a serial number: read back through framesOf, it shows a lost, repeated
// or reordered line. The other fields keep their defaults.
DebugEvent numbered(const char* name, std::int64_t frame) {
    DebugEvent e;
    e.event = name;
    e.frame = frame;
    return e;
}

// The event lines of one file, with the frame column of each.
std::vector<std::int64_t> framesOf(const std::vector<std::string>& lines, const std::string& name) {
    std::vector<std::int64_t> frames;
    for (const std::string& line : lines) {
        // The comma in the prefix keeps a name from matching a longer one that starts the same
        // way. stoll stops at the next comma, so it reads just the frame column, and it throws if
        // no number is there.
        if (line.rfind(name + ",", 0) == 0) frames.push_back(std::stoll(line.substr(name.size() + 1)));
    }
    return frames;
}

// Half-open like a loop over pushed events: range(0, 300) ends at 299, and from >= to gives an
// empty vector.
std::vector<std::int64_t> range(std::int64_t from, std::int64_t to) {
    std::vector<std::int64_t> v;
    for (std::int64_t i = from; i < to; ++i) v.push_back(i);
    return v;
}

// ---------------------------------------------------------------------------

struct LineCase {
    // One event and the exact text it must become, without the line break. The initializers are
    // positional, so a field added or moved in DebugEvent shifts the values in these cases.
    DebugEvent event;
    const char* line;
};

// The values also pin down rounding: 0.5454549 prints as 0.545455, 299.999 with two decimals as
// 300.00, and 1e-7 with six decimals as 0.000000.
const LineCase kLineCases[] = {
    {{"captured", 1000, -1, 990, 3, 4, 22050, 44100, 22050, 1, 1, 0, 120.0, 4.0, 0.25, 0.5454549, 0.5},
     "captured,1000,-1,990,3,4,22050,44100,22050,1,1,0,120.00,4.000,0.250000,0.545455,0.500000"},
    // 64-bit frame counts beyond 32 bits and negative 32-bit fields print whole on every build.
    {{"status", 5000000000LL, 4294967296LL, -1, 12, 11, 0, -7, 2147483647, 0, 0, 1, 299.999, 2.5, 1.0,
      0.0, 1e-7},
     "status,5000000000,4294967296,-1,12,11,0,-7,2147483647,0,0,1,300.00,2.500,1.000000,0.000000,0.000000"},
    {{"reset", 0, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 30.0, 0.0, 0.0, 1.0, 0.0},
     "reset,0,-1,-1,0,0,0,0,0,0,0,0,30.00,0.000,0.000000,1.000000,0.000000"},
};

TEST(LogWriter, WritesOneSessionWithBannerHeaderLinesAndClosingLine) {
    TempFolder temp;
    {
        DebugLog log;
        log.start(temp.path(), 44100.0);
        ASSERT_TRUE(log.enabled.load());
        log.start(temp.path(), 48000.0);  // a later preparation changes nothing
        for (const LineCase& c : kLineCases) log.push(c.event);
        log.stop();
    }
    // A session opens with an empty line that sets it apart from whatever the file held before, so
    // even a new file starts with a line break.
    std::string expected = "\n" + kBannerPrefix + "44100\n" + kHeader + "\n";
    for (const LineCase& c : kLineCases) expected += std::string(c.line) + "\n";
    expected += "session_end,dropped=0,over_limit=0\n";
    EXPECT_EQ(readText(logPathIn(temp.path())), expected);
    // Checks that the header names as many columns as a row has; the text comparison above would
    // not notice if both expected texts were wrong together.
    for (const LineCase& c : kLineCases) EXPECT_EQ(columns(c.line), columns(kHeader)) << c.line;
}

// A write(2) that writes at most 7 bytes and is interrupted before every
// third call, as a disk close to full and a signal would make it.
std::atomic<int> shortWriteCalls{0};
ssize_t shortWrite(int fd, const void* data, std::size_t size) {
    if (shortWriteCalls.fetch_add(1) % 3 == 0) {
        errno = EINTR;
        return -1;
    }
    return ::write(fd, data, std::min<std::size_t>(size, 7));
}

TEST(LogWriter, ShortWritesGoOnFromWhereTheyStopped) {
    TempFolder temp;
    {
        DebugLog log;
        log.writeCall = &shortWrite;
        log.start(temp.path(), 44100.0);
        for (const LineCase& c : kLineCases) log.push(c.event);
        log.stop();
    }
    std::string expected = "\n" + kBannerPrefix + "44100\n" + kHeader + "\n";
    for (const LineCase& c : kLineCases) expected += std::string(c.line) + "\n";
    expected += "session_end,dropped=0,over_limit=0\n";
    EXPECT_EQ(readText(logPathIn(temp.path())), expected) << "each byte once, in order";
    EXPECT_GT(shortWriteCalls.load(), 100) << "the writes were short";
}

// Stands in for the audio thread and the host at the worst moment: while the
// writer writes its pass, one more event arrives and the effect is closed.
DebugLog* lateLog = nullptr;
std::atomic<bool> lateSent{false};
ssize_t writeThenPushLate(int fd, const void* data, std::size_t size) {
    const std::string text(static_cast<const char*>(data), size);
    if (!lateSent.load() && text.find("early,") != std::string::npos) {
        lateLog->push(numbered("late", 2));
        lateLog->stopRequested.store(true);
        lateSent.store(true);
    }
    return ::write(fd, data, size);
}

TEST(LogWriter, AnEventPushedDuringTheLastPassIsWrittenBeforeTheEnd) {
    TempFolder temp;
    {
        DebugLog log;
        lateLog = &log;
        log.writeCall = &writeThenPushLate;
        log.start(temp.path(), 44100.0);
        log.push(numbered("early", 1));
        ASSERT_TRUE(eventually([] { return lateSent.load(); }));
        log.stop();
    }
    const std::vector<std::string> lines = splitLines(readText(logPathIn(temp.path())));
    EXPECT_EQ(framesOf(lines, "early"), range(1, 2));
    EXPECT_EQ(framesOf(lines, "late"), range(2, 3));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "session_end,dropped=0,over_limit=0");
}

// 256 lines of 256 bytes fill the 64 KiB batch to its last byte, which the
// formatting's terminating zero does not fit beside: the last line goes into
// the next write, whole.
TEST(LogWriter, ALineThatFillsTheBatchExactlyIsWrittenWhole) {
    TempFolder temp;
    // The name, a comma, a three-digit frame and the 63 bytes of the other
    // columns' defaults and the newline.
    const std::string name(189, 'x');
    {
        DebugLog log;
        std::unique_lock<std::mutex> writerHeld(log.wakeMutex, std::defer_lock);
        log.start(temp.path(), 44100.0);
        writerHeld.lock();  // the writer sleeps: one pass takes all 256
        for (int i = 100; i < 356; ++i) log.push(numbered(name.c_str(), i));
        writerHeld.unlock();
        log.stop();
    }
    const std::string text = readText(logPathIn(temp.path()));
    EXPECT_EQ(text.find('\0'), std::string::npos) << "a terminating zero reached the file";
    const std::vector<std::string> lines = splitLines(text);
    EXPECT_EQ(framesOf(lines, name), range(100, 356));
    for (const std::string& line : lines) {
        if (line.rfind(name, 0) == 0) {
            ASSERT_EQ(line.size(), 255u) << line.substr(189);
        }
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "session_end,dropped=0,over_limit=0");
}

TEST(LogWriter, FlushesWhatItFoundWhileRunning) {
    TempFolder temp;
    DebugLog log;
    log.start(temp.path(), 48000.0);
    for (int i = 0; i < 3; ++i) log.push(numbered("new_take", i));
    // Without stopping: a reader of the file sees each pass's records.
    const bool written = eventually([&] {
        // Polls the file itself rather than the ring indices, because the point is that lines
        // become visible to another reader before stop().
        return framesOf(splitLines(readText(logPathIn(temp.path()))), "new_take").size() == 3;
    });
    EXPECT_TRUE(written) << readText(logPathIn(temp.path()));
    log.stop();
    const std::vector<std::string> lines = splitLines(readText(logPathIn(temp.path())));
    // Seven lines: the empty one, banner, header, three events and the closing line. The ASSERT
    // guards the fixed indices below.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[1], kBannerPrefix + "48000");
    EXPECT_EQ(lines[6], "session_end,dropped=0,over_limit=0");
}

TEST(LogWriter, WritesAtMost8192LinesPerSession) {
    TempFolder temp;
    DebugLog log;
    log.start(temp.path(), 44100.0);
    constexpr int kEvents = 9000;
    constexpr int kBatch = 500;  // below the ring's capacity: nothing is lost
    for (int sent = 0; sent < kEvents;) {
        for (int i = 0; i < kBatch && sent < kEvents; ++i, ++sent) log.push(numbered("status", sent));
        // Waiting for an empty ring after each batch keeps at most 500 records in its 512 places,
        // so anything missing from the file is due to the line limit and not to a full ring.
        ASSERT_TRUE(eventually([&] { return caughtUp(log); })) << "writer stopped consuming at " << sent;
    }
    log.stop();
    EXPECT_EQ(log.dropped.load(), 0u);
    const std::vector<std::string> lines = splitLines(readText(logPathIn(temp.path())));
    EXPECT_EQ(framesOf(lines, "status"), range(0, 8192));  // the first ones, in order
    ASSERT_FALSE(lines.empty());
    // 9000 - 8192 = 808. The writer goes on consuming past the limit and counts those events apart
    // from dropped ones, which is why the batches above never stall.
    EXPECT_EQ(lines.back(), "session_end,dropped=0,over_limit=808");
}

TEST(LogWriter, EventsPushedRightBeforeStopAreAllWritten) {
    TempFolder temp;
    auto log = std::make_unique<DebugLog>();
    log->start(temp.path(), 44100.0);
    // 300 events fit in the ring even if the writer has not run once, so the result does not
    // depend on its timing. Whatever is still queued must be written during the shutdown.
    for (int i = 0; i < 300; ++i) log->push(numbered("knobs", i));
    log.reset();  // the destructor stops and joins
    const std::vector<std::string> lines = splitLines(readText(logPathIn(temp.path())));
    EXPECT_EQ(framesOf(lines, "knobs"), range(0, 300));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "session_end,dropped=0,over_limit=0");
}

// A full ring of the longest lines values can make (a huge tempo prints every
// digit) is many times what one write takes: each line still reaches the file
// once, whole and in order.
TEST(LogWriter, AFullRingOfLongLinesIsWrittenWhole) {
    TempFolder temp;
    DebugLog log;
    // Declared after the log, so it is destroyed first: the mutex is free again by the time the
    // log's destructor joins the writer.
    std::unique_lock<std::mutex> writerHeld(log.wakeMutex, std::defer_lock);
    log.start(temp.path(), 44100.0);
    writerHeld.lock();
    DebugEvent e = numbered("status", 0);
    // 1e300 has 301 digits before the decimal point, so five such fields make at least 1505
    // characters, just over the 1500 checked below.
    e.bpm = e.cycle_beats = e.raw_time = e.raw_grab = e.input_peak = 1e300;
    // Pushes exactly as many events as the ring holds, the largest number that can wait without a
    // drop while the writer is held.
    for (std::uint32_t i = 0; i < DebugLog::kCapacity; ++i) {
        e.frame = i;
        log.push(e);
    }
    // Must come before stop(), which waits for the writer; the writer cannot make its last pass
    // while this thread holds the mutex.
    writerHeld.unlock();
    log.stop();

    const std::vector<std::string> lines = splitLines(readText(logPathIn(temp.path())));
    EXPECT_EQ(framesOf(lines, "status"), range(0, DebugLog::kCapacity));
    std::size_t longLines = 0;
    for (const std::string& line : lines) {
        if (line.rfind("status,", 0) != 0) continue;
        ++longLines;
        // ASSERT rather than EXPECT, so that one cut line ends the test instead of printing
        // hundreds of very long lines.
        ASSERT_EQ(columns(line), 17u) << line;
        ASSERT_GT(line.size(), 1500u) << line;
    }
    EXPECT_EQ(longLines, DebugLog::kCapacity);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "session_end,dropped=0,over_limit=0");
}

// Holding the writer's mutex holds the writer between passes, so the ring
// fills deterministically.
TEST(LogWriter, FullRingCountsDroppedAndTakesRecordsAgainOnceConsumed) {
    TempFolder temp;
    const std::string path = logPathIn(temp.path());

    DebugLog log;
    std::unique_lock<std::mutex> writerHeld(log.wakeMutex, std::defer_lock);
    log.start(temp.path(), 44100.0);
    writerHeld.lock();
    for (int i = 0; i < 600; ++i) log.push(numbered("cue_waiting", i));
    // With the writer held, 600 pushes meet 512 places: 512 are queued and 600 - 512 = 88 are
    // counted as dropped.
    EXPECT_EQ(log.writeIndex.load() - log.readIndex.load(), DebugLog::kCapacity);
    EXPECT_EQ(log.dropped.load(), 88u);

    writerHeld.unlock();
    EXPECT_TRUE(eventually([&] { return caughtUp(log); }));
    // Pushed only once the ring is empty, so all ten must be taken and the count must stay at 88.
    for (int i = 600; i < 610; ++i) log.push(numbered("cue_waiting", i));
    EXPECT_EQ(log.dropped.load(), 88u);
    log.stop();

    const std::vector<std::string> lines = splitLines(readText(path));
    // A full ring refuses the new event and keeps the old ones: frames 0 to 511 survive, 512 to
    // 599 are gone, and 600 to 609 follow directly.
    std::vector<std::int64_t> expected = range(0, 512);
    for (std::int64_t i = 600; i < 610; ++i) expected.push_back(i);
    EXPECT_EQ(framesOf(lines, "cue_waiting"), expected);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "session_end,dropped=88,over_limit=0");
}

TEST(LogWriter, UnwritableFolderLeavesPushWorkingAndCountsDropped) {
    TempFolder temp;
    // Below a regular file no folder can exist, whoever runs the test.
    const std::string folder = temp.makeFile("plain-file") + "/logs";
    DebugLog log;
    log.start(folder, 44100.0);
    // A folder that cannot be written does not disable the log. Events are still accepted until
    // the ring is full, and as nothing consumes them the indices below are exact: 512 queued, 488
    // dropped.
    EXPECT_TRUE(log.enabled.load());
    for (int i = 0; i < 1000; ++i) log.push(numbered("status", i));
    EXPECT_EQ(log.writeIndex.load(), DebugLog::kCapacity);
    EXPECT_EQ(log.readIndex.load(), 0u);
    EXPECT_EQ(log.dropped.load(), 1000u - DebugLog::kCapacity);
    log.stop();
    EXPECT_FALSE(std::filesystem::exists(logPathIn(folder)));
}

TEST(LogWriter, EmptyFolderStartsNoThreadAndRecordsNothing) {
    DebugLog log;
    log.start("", 44100.0);
    EXPECT_FALSE(log.thread.joinable());
    EXPECT_FALSE(log.enabled.load());
    for (int i = 0; i < 1000; ++i) log.push(numbered("status", i));
    EXPECT_EQ(log.writeIndex.load(), 0u);
    // Unlike an unwritable folder, an empty one leaves the log disabled, so push() discards events
    // without counting them. The stop() that follows must cope with there being no thread.
    EXPECT_EQ(log.dropped.load(), 0u);
    log.stop();
}

TEST(LogWriter, SeveralLogsAppendTheirSessionsToOneFile) {
    TempFolder temp;
    const std::string earlier = "an earlier line";
    // The name is spelled out here and must match the one logPathIn gives; otherwise the sessions
    // would go to another file and the check of the first line would fail.
    temp.makeFile("morrowvane-debug.log", earlier + "\n");
    {
        DebugLog first;
        DebugLog second;
        first.start(temp.path(), 44100.0);
        second.start(temp.path(), 96000.0);
        for (int i = 0; i < 5; ++i) {
            first.push(numbered("first", i));
            second.push(numbered("second", i));
        }
        // Stopped in the reverse order of starting, so one log ends its session while the other
        // still has the file open.
        second.stop();
        first.stop();
    }
    {
        // No stop() here: the end of the scope closes the session through the destructor, before
        // the file is read.
        DebugLog third;  // a later instance, after the others have gone
        third.start(temp.path(), 22050.0);
        third.push(numbered("third", 0));
    }

    const std::vector<std::string> lines = splitLines(readText(logPathIn(temp.path())));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], earlier);
    int banners = 0, headers = 0, closings = 0, empty = 0;
    std::vector<std::string> rates;
    for (const std::string& line : lines) {
        if (line.rfind(kBannerPrefix, 0) == 0) {
            ++banners;
            rates.push_back(line.substr(kBannerPrefix.size()));
        }
        // The comparisons add 0 or 1. Each session must bring one header, one closing line and one
        // empty line, however the first two sessions interleave.
        headers += line == kHeader;
        closings += line == "session_end,dropped=0,over_limit=0";
        empty += line.empty();
    }
    EXPECT_EQ(banners, 3);
    EXPECT_EQ(headers, 3);
    EXPECT_EQ(closings, 3);
    EXPECT_EQ(empty, 3);
    // Only the last rate has a certain place, since the third log starts after the others have
    // ended. The order of the first two banners is left open.
    EXPECT_EQ(rates.back(), "22050");
    EXPECT_EQ(framesOf(lines, "first"), range(0, 5));
    EXPECT_EQ(framesOf(lines, "second"), range(0, 5));
    EXPECT_EQ(framesOf(lines, "third"), range(0, 1));
}

// ---------------------------------------------------------------------------

// Compiles de_DE.UTF-8 from the system's locale sources into `folder`, for
// LOCPATH: the machine's own locales stay as they are.
bool compileGermanLocale(const TempFolder& folder) {
    const std::string out = folder.path() + "/localedef.out";
    const std::string target = folder.path() + "/de_DE.UTF-8";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const char* argv[] = {"localedef", "-i", "de_DE", "-f", "UTF-8", target.c_str(), nullptr};
    pid_t child = 0;
    const int failed = posix_spawnp(&child, "localedef", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return failed == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Selects a locale with a decimal comma for the whole process, as hosts do,
// and returns to "C" afterwards. Without one installed, de_DE.UTF-8 is
// compiled into a temporary folder of its own.
class CommaLocale {
public:
    CommaLocale() {
        if (pick()) return;
        if (compileGermanLocale(compiled_)) {
            setenv("LOCPATH", compiled_.path().c_str(), 1);
            if (pick()) return;
            unsetenv("LOCPATH");
        }
        std::setlocale(LC_ALL, "C");
    }
    ~CommaLocale() {
        std::setlocale(LC_ALL, "C");
        if (name_ != nullptr && std::getenv("LOCPATH") != nullptr) unsetenv("LOCPATH");
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    const char* name() const { return name_; }
    static bool decimalComma() {
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 1.5);
        return std::string(text) == "1,5";
    }

private:
    bool pick() {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "nl_NL.UTF-8",
                                 "it_IT.UTF-8", "es_ES.UTF-8"}) {
            if (std::setlocale(LC_ALL, name) != nullptr && decimalComma()) {
                name_ = name;
                return true;
            }
        }
        return false;
    }

    TempFolder compiled_;
    // Points at one of the string literals above, so it needs no owner. Null means no suitable
    // locale was found.
    const char* name_ = nullptr;
};

TEST(LogWriter, FormatsNumbersWithADecimalPointWhateverTheHostLocale) {
    const CommaLocale locale;
    if (locale.name() == nullptr) {
        GTEST_SKIP() << "no locale with a decimal comma is installed, and de_DE.UTF-8 cannot be compiled here";
    }
    TempFolder temp;
    {
        DebugLog log;
        log.start(temp.path(), 44100.0);
        for (const LineCase& c : kLineCases) log.push(c.event);
        log.stop();
    }
    // The writer's choice stays its own: the host's threads keep their locale.
    EXPECT_TRUE(CommaLocale::decimalComma()) << locale.name();

    const std::vector<std::string> lines = splitLines(readText(logPathIn(temp.path())));
    ASSERT_EQ(lines.size(), 4u + std::size(kLineCases));
    EXPECT_EQ(lines[1], kBannerPrefix + "44100");
    for (std::size_t i = 0; i < std::size(kLineCases); ++i) EXPECT_EQ(lines[3 + i], kLineCases[i].line);
}

}  // namespace
