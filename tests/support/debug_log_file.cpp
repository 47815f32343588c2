/*
 * Reads the diagnostics log back into sessions and rows, counts its lines while it grows and finds
 * log files below a folder. Text from readText goes to parseLog, which walks the lines once with a
 * single index and hands event lines to parseRow. A misplaced line does not stop the walk; it is
 * noted in the problems text and parsing goes on.
 */
#include "support/debug_log_file.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testing_host {

namespace {

// Empty cells are kept, the last one too: "a,,b," gives "a", "", "b", "", and an empty line gives
// one empty cell.
std::vector<std::string> split(const std::string& line, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = line.find(separator, start);
        parts.push_back(line.substr(start, at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// Split from the header once, on first use; parseRow takes both the expected cell count and the
// keys from it.
const std::vector<std::string>& columns() {
    static const std::vector<std::string> names = split(kLogHeader, ',');
    return names;
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

std::string logPathIn(const std::string& folder) { return folder + "/" + kLogName; }

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

const std::string& LogRow::operator[](const std::string& column) const {
    static const std::string none = "(no such column)";
    const auto it = cells.find(column);
    return it != cells.end() ? it->second : none;
}

// A wrong cell count returns before the row is touched, so its earlier content survives a failure.
bool parseRow(const std::string& line, LogRow& row) {
    const std::vector<std::string> cells = split(line, ',');
    if (cells.size() != columns().size()) return false;
    row.line = line;
    row.cells.clear();
    for (std::size_t i = 0; i < cells.size(); ++i) row.cells[columns()[i]] = cells[i];
    return true;
}

LogFile parseLog(const std::string& text) {
    LogFile file;
    const std::vector<std::string> lines = splitLines(text);
    const auto outOfPlace = [&](std::size_t i, const char* expected) {
        file.problems += "line " + std::to_string(i + 1) + " (" + lines[i] + "): expected " + expected + "\n";
    };
    std::size_t i = 0;
    // An empty line ends this part only when a banner follows it. Without any banner, all lines
    // land in `before` and the loop below never runs.
    while (i < lines.size() && !(lines[i].empty() && i + 1 < lines.size() && startsWith(lines[i + 1], kBannerPrefix)))
        file.before.push_back(lines[i++]);
    while (i < lines.size()) {
        if (!lines[i].empty()) {
            outOfPlace(i++, "the empty line before a banner");
            continue;
        }
        // When no banner follows, the index stays on that line, so a second empty line can still
        // open the next session.
        ++i;
        if (i >= lines.size() || !startsWith(lines[i], kBannerPrefix)) {
            if (i < lines.size()) outOfPlace(i, "a banner");
            continue;
        }
        LogSession session;
        session.sampleRate = lines[i].substr(std::string(kBannerPrefix).size());
        ++i;
        if (i < lines.size() && lines[i] == kLogHeader) {
            ++i;
        } else if (i < lines.size()) {
            // The index does not move here: the line found in place of the header is read again
            // below as an event or closing line.
            outOfPlace(i, "the header");
        }
        // Stops on the empty line without consuming it, because the outer loop needs it to open
        // the next session.
        for (; i < lines.size() && !lines[i].empty(); ++i) {
            if (!session.closing.empty()) {
                outOfPlace(i, "nothing after the closing line");
            } else if (startsWith(lines[i], "session_end,")) {
                session.closing = lines[i];
            } else {
                LogRow row;
                if (parseRow(lines[i], row)) {
                    session.events.push_back(std::move(row));
                } else {
                    outOfPlace(i, "an event line with one cell per column");
                }
            }
        }
        file.sessions.push_back(std::move(session));
    }
    return file;
}

std::vector<std::string> eventNames(const LogSession& session) {
    std::vector<std::string> names;
    for (const LogRow& row : session.events) names.push_back(row["event"]);
    return names;
}

// Resumes at the byte where the last call stopped. With "ab\ncd" it counts 1 and keeps offset 5; a
// later "e\n" adds 1 for the finished line. If the file cannot be opened, the earlier count
// stands.
std::int64_t LineCounter::count() {
    std::ifstream in(path_, std::ios::binary);
    if (!in) return lines_;
    in.seekg(offset_);
    char buffer[65536];
    // The last read usually falls short of the buffer and fails, yet gcount still holds its bytes,
    // which must be counted before leaving.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        const std::streamsize n = in.gcount();
        lines_ += std::count(buffer, buffer + n, '\n');
        offset_ += n;
        if (!in) break;
    }
    return lines_;
}

std::vector<std::string> logFilesBelow(const std::string& root) {
    std::vector<std::string> found;
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->path().filename() == kLogName)
            found.push_back(std::filesystem::relative(it->path(), root, ignored).string());
    }
    // Directory iteration has no specified order, so sorting makes the result comparable.
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace testing_host
