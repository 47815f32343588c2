// A small streaming JSON writer: indentation, commas, string escapes, and
// text that is not valid UTF-8 (plug-ins answer in any encoding) replaced
// so that the output always parses.
#pragma once

#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

namespace hosttool {

// Writes JSON straight to a stream without building a document in memory. Values and keys first
// pass through separate, which decides on comma, line break and indent from two pieces of state:
// counts_, with one entry per open container for its items so far, and afterKey_, set between a
// key and its value. Callers must match each begin with its end and put a key before each value in
// an object, as nothing here checks it.
class JsonWriter {
public:
    explicit JsonWriter(std::ostream& out) : out_(out) {}

    JsonWriter& beginObject() { return open('{'); }
    JsonWriter& endObject() { return close('}'); }
    JsonWriter& beginArray() { return open('['); }
    JsonWriter& endArray() { return close(']'); }

    JsonWriter& key(const std::string& name) {
        separate();
        quoted(name);
        out_ << ": ";
        afterKey_ = true;
        return *this;
    }
    JsonWriter& string(const std::string& text) {
        separate();
        quoted(text);
        return *this;
    }
    JsonWriter& boolean(bool value) {
        separate();
        out_ << (value ? "true" : "false");
        return *this;
    }
    template <typename T>
    JsonWriter& number(T value) {
        separate();
        if constexpr (std::is_floating_point_v<T>) {
            // JSON has no notation for infinity or not-a-number.
            if (!std::isfinite(value)) {
                out_ << "null";
            } else {
                char text[32];
                std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
                out_ << text;
            }
        } else {
            out_ << static_cast<long long>(value);
        }
        return *this;
    }

private:
    JsonWriter& open(char bracket) {
        separate();
        out_ << bracket;
        // Pushed after separate has run, so the bracket counts as an item of the parent while its
        // contents are indented one level deeper.
        counts_.push_back(0);
        return *this;
    }
    JsonWriter& close(char bracket) {
        // Needs an open container. An empty one closes on the same line, as [] or {}; otherwise
        // the count is popped before newline so that the bracket gets the parent's indent.
        const bool empty = counts_.back() == 0;
        counts_.pop_back();
        if (!empty) newline();
        out_ << bracket;
        return *this;
    }
    void newline() { out_ << "\n" << std::string(2 * counts_.size(), ' '); }
    // Every value but the one right after its key starts a new line.
    void separate() {
        if (afterKey_) {
            afterKey_ = false;
            return;
        }
        if (counts_.empty()) return;
        // For an array of 1 and 2 the count goes from 0 to 1 without a comma, then from 1 to 2
        // with one.
        if (counts_.back()++ > 0) out_ << ",";
        newline();
    }
    void quoted(const std::string& text) {
        out_ << '"';
        const auto* s = reinterpret_cast<const unsigned char*>(text.data());
        const std::size_t n = text.size();
        for (std::size_t i = 0; i < n;) {
            const unsigned char c = s[i];
            const std::size_t length = sequenceLength(s, i, n);
            if (length == 0) {
                // Only this one byte is replaced, and reading resumes at the next, so a valid
                // character right after it survives.
                out_ << "\\ufffd";
                ++i;
                continue;
            }
            if (length > 1) {
                out_.write(text.data() + i, static_cast<std::streamsize>(length));
            } else if (c == '"' || c == '\\') {
                out_ << '\\' << c;
            } else if (c == '\n') {
                out_ << "\\n";
            } else if (c == '\t') {
                out_ << "\\t";
            } else if (c < 0x20 || c == 0x7f) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out_ << escape;
            } else {
                out_ << c;
            }
            i += length;
        }
        out_ << '"';
    }
    // The byte length of a valid UTF-8 sequence at i, or 0.
    static std::size_t sequenceLength(const unsigned char* s, std::size_t i, std::size_t n) {
        const unsigned char c = s[i];
        std::size_t length;
        unsigned minimum;
        if (c < 0x80) return 1;
        if ((c & 0xe0) == 0xc0) { length = 2; minimum = 0x80; }
        else if ((c & 0xf0) == 0xe0) { length = 3; minimum = 0x800; }
        else if ((c & 0xf8) == 0xf0) { length = 4; minimum = 0x10000; }
        else return 0;
        if (i + length > n) return 0;
        // The mask keeps the payload bits of the first byte: 0x1f, 0x0f or 0x07 for lengths 2, 3
        // and 4. The bytes E2 82 AC give 0x2, then 0x82, then 0x20AC.
        unsigned code = c & (0x7f >> length);
        for (std::size_t k = 1; k < length; ++k) {
            if ((s[i + k] & 0xc0) != 0x80) return 0;
            code = (code << 6) | (s[i + k] & 0x3f);
        }
        // Refuses overlong forms (C0 80 decodes to 0, below the minimum 0x80), values past the
        // Unicode range, and surrogates.
        if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
        return length;
    }

    std::ostream& out_;
    std::vector<int> counts_;
    bool afterKey_ = false;
};

}  // namespace hosttool
