/*
 * Converts between a PresetFile and the big-endian bytes of a preset record, and moves such bytes
 * to and from disk. Encoding appends fields through a Writer, leaves a zero where a record's byte
 * count goes and patches it once the record is complete. Decoding walks the bytes with Readers
 * limited to one record, so a count or size that claims too much ends in a File error instead of a
 * read past the end. A bank of values nests whole program records, which is why the record helpers
 * work from a position and not from the start of the buffer.
 */
#include "tools/vst/preset_file.h"

#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "tools/core/host_error.h"
#include "tools/core/pending_file.h"
#include "vst2/vst2.h"

namespace hosttool {

namespace {

// Taking an array of five chars admits just a four-letter literal with its terminator; another
// length does not compile.
constexpr std::uint32_t fourCC(const char (&c)[5]) { return static_cast<std::uint32_t>(vstFourCC(c[0], c[1], c[2], c[3])); }

constexpr std::uint32_t kChunkMagic = fourCC("CcnK");
constexpr std::uint32_t kProgramValues = fourCC("FxCk");
constexpr std::uint32_t kProgramChunk = fourCC("FPCh");
constexpr std::uint32_t kBankValues = fourCC("FxBk");
constexpr std::uint32_t kBankChunk = fourCC("FBCh");
// The writer fills at most 27 of these bytes so that a zero follows the text; the reader also
// accepts a name that uses all 28.
constexpr std::size_t kNameField = 28;
constexpr std::size_t kProgramHeader = 56;  // through the name field
constexpr std::size_t kBankHeader = 156;    // through the reserved bytes
// Version 2 banks spend the first 4 of these bytes on the current program and leave 124, so what
// follows starts at byte 156 in both layouts.
constexpr std::size_t kBankReserved = 128;
// A parameter or program count beyond these is a damaged file.
constexpr std::int32_t kMaxCount = 65536;

class Writer {
public:
    void u32(std::uint32_t v) {
        // Shifting the value, not copying its memory, gives the high byte first on every machine:
        // 0x01020304 becomes 1, 2, 3, 4.
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(v >> shift));
    }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void f32(float v) {
        std::uint32_t bits;
        // The bit pattern is copied, since a cast would convert the number and drop its fraction.
        std::memcpy(&bits, &v, sizeof bits);
        u32(bits);
    }
    void name(const std::string& text) {
        // A longer name is cut to 27 bytes. The padding then completes the field: a 5-byte name is
        // followed by 23 zeros.
        const std::size_t length = std::min(text.size(), kNameField - 1);
        bytes.insert(bytes.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
        bytes.insert(bytes.end(), kNameField - length, 0);
    }
    void zeros(std::size_t n) { bytes.insert(bytes.end(), n, 0); }
    void raw(const std::vector<std::uint8_t>& data) { bytes.insert(bytes.end(), data.begin(), data.end()); }
    // The byte count after 'CcnK' and itself, filled in once known.
    void patchSize(std::size_t start) {
        // The 8 bytes left out are the magic and the count itself. A program with 2 values takes
        // 56 + 8 = 64 bytes, so 56 is stored.
        const std::uint32_t size = static_cast<std::uint32_t>(bytes.size() - start - 8);
        for (int i = 0; i < 4; ++i) bytes[start + 4 + i] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
    }
    std::vector<std::uint8_t> bytes;
};

// A cursor over the bytes from begin up to end. It borrows the vector, which must outlive it, and
// begin must not exceed end. Each read passes need() before it touches data, which keeps at_ from
// passing end_ and the subtraction in remaining() from wrapping.
class Reader {
public:
    Reader(const std::vector<std::uint8_t>& data, std::size_t begin, std::size_t end)
        : data_(data), at_(begin), end_(end) {}
    std::uint32_t u32(const char* what) {
        need(4, what);
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | data_[at_++];
        return v;
    }
    std::int32_t i32(const char* what) { return static_cast<std::int32_t>(u32(what)); }
    float f32(const char* what) {
        const std::uint32_t bits = u32(what);
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    std::string name() {
        need(kNameField, "the program name");
        const char* start = reinterpret_cast<const char*>(&data_[at_]);
        // The length is bounded by the field because a name from a file may lack its terminator.
        const std::string text(start, strnlen(start, kNameField));
        at_ += kNameField;
        return text;
    }
    void skip(std::size_t n, const char* what) {
        need(n, what);
        at_ += n;
    }
    std::vector<std::uint8_t> bytes(std::size_t n, const char* what) {
        // Checked before the copy is allocated, so a damaged size field cannot ask for more memory
        // than the record has bytes.
        need(n, what);
        std::vector<std::uint8_t> out(data_.begin() + static_cast<std::ptrdiff_t>(at_),
                                      data_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
        at_ += n;
        return out;
    }
    std::size_t at() const { return at_; }
    std::size_t remaining() const { return end_ - at_; }

private:
    void need(std::size_t n, const char* what) {
        // Comparing with what remains avoids the sum at_ + n, which could overflow for a huge n.
        if (remaining() < n) fail(ExitCode::File, std::string("the preset ends inside ") + what);
    }
    const std::vector<std::uint8_t>& data_;
    std::size_t at_;
    std::size_t end_;
};

void writeProgramHeader(Writer& w, std::uint32_t magic, const PresetFile& p, std::int32_t numParams) {
    w.u32(kChunkMagic);
    // Holds the place of the byte count; the caller must run patchSize() on this record after its
    // last field.
    w.u32(0);
    w.u32(magic);
    // Program records are written as format version 1, whatever formatVersion the preset carries,
    // because that field describes the bank when they are nested.
    w.i32(1);
    w.i32(p.pluginId);
    w.i32(p.pluginVersion);
    w.i32(numParams);
}

void writeValuesProgram(Writer& w, const PresetFile& p, const PresetProgram& program) {
    // Remembered because inside a bank the record does not begin at byte 0, and its count must be
    // patched in its own header.
    const std::size_t start = w.bytes.size();
    // The count comes from the values actually written, not from p.numParams, so the two cannot
    // disagree.
    writeProgramHeader(w, kProgramValues, p, static_cast<std::int32_t>(program.values.size()));
    w.name(program.name);
    for (float v : program.values) w.f32(v);
    w.patchSize(start);
}

// One 'CcnK' record starting at the reader's position: checks the magic and
// gives the end of the record.
std::size_t recordEnd(Reader& r, std::size_t fileEnd) {
    if (r.u32("the file magic") != kChunkMagic) fail(ExitCode::File, "not a VST preset: it does not start with 'CcnK'");
    const std::uint32_t size = r.u32("the byte count");
    // The reader has consumed the magic and the count by now, so this compares with the bytes that
    // really follow. A smaller size is accepted, and bytes after the record are then left unread.
    if (size > fileEnd - r.at())
        fail(ExitCode::File, "the preset claims " + std::to_string(size) + " bytes after its header, but has only " +
                                 std::to_string(fileEnd - r.at()));
    return r.at() + size;
}

std::int32_t count(Reader& r, const char* what) {
    const std::int32_t n = r.i32(what);
    // Bounding the count here keeps the reserve() in readValuesProgram small and the loops over
    // programs and parameters finite.
    if (n < 0 || n > kMaxCount) fail(ExitCode::File, std::string("the preset's ") + what + " (" + std::to_string(n) + ") cannot be right");
    return n;
}

// Expects a reader placed just after the byte count, at the program kind. Either pointer may be
// null when the caller has no use for that number.
PresetProgram readValuesProgram(Reader& r, std::int32_t* pluginId, std::int32_t* pluginVersion) {
    if (r.u32("the program kind") != kProgramValues)
        fail(ExitCode::File, "a program inside the bank is not a parameter program ('FxCk')");
    r.i32("the format version");
    const std::int32_t id = r.i32("the plug-in id");
    const std::int32_t version = r.i32("the plug-in version");
    if (pluginId) *pluginId = id;
    if (pluginVersion) *pluginVersion = version;
    const std::int32_t n = count(r, "parameter count");
    PresetProgram program;
    program.name = r.name();
    program.values.reserve(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) program.values.push_back(r.f32("the parameter values"));
    return program;
}

}  // namespace

std::vector<std::uint8_t> encodePreset(const PresetFile& p) {
    Writer w;
    switch (p.kind) {
        case PresetFile::Kind::ProgramValues:
            writeValuesProgram(w, p, p.program);
            break;
        case PresetFile::Kind::ProgramChunk:
            writeProgramHeader(w, kProgramChunk, p, p.numParams);
            w.name(p.program.name);
            w.u32(static_cast<std::uint32_t>(p.chunk.size()));
            w.raw(p.chunk);
            w.patchSize(0);
            break;
        case PresetFile::Kind::BankValues:
        case PresetFile::Kind::BankChunk: {
            const bool values = p.kind == PresetFile::Kind::BankValues;
            w.u32(kChunkMagic);
            w.u32(0);
            w.u32(values ? kBankValues : kBankChunk);
            w.i32(p.formatVersion);
            w.i32(p.pluginId);
            w.i32(p.pluginVersion);
            // A bank of values counts the programs it is about to write; a chunk bank has none to
            // count and relies on the caller's numPrograms.
            w.i32(values ? static_cast<std::int32_t>(p.programs.size()) : p.numPrograms);
            // Must agree with the same test in decodePreset, or the reserved bytes would be read
            // as a program number.
            if (p.formatVersion >= 2) {
                w.i32(p.currentProgram);
                w.zeros(kBankReserved - 4);
            } else {
                w.zeros(kBankReserved);
            }
            if (values) {
                for (const PresetProgram& program : p.programs) writeValuesProgram(w, p, program);
            } else {
                w.u32(static_cast<std::uint32_t>(p.chunk.size()));
                w.raw(p.chunk);
            }
            // Nested programs have patched their own counts by now; this one covers the whole
            // file.
            w.patchSize(0);
            break;
        }
    }
    return w.bytes;
}

PresetFile decodePreset(const std::vector<std::uint8_t>& bytes) {
    Reader r(bytes, 0, bytes.size());
    const std::size_t end = recordEnd(r, bytes.size());
    // A second reader ends at the record's claimed end, not at the file's, so fields cannot be
    // taken from trailing bytes.
    Reader body(bytes, r.at(), end);
    PresetFile p;
    const std::uint32_t kind = body.u32("the preset kind");
    if (kind == kProgramValues || kind == kProgramChunk) {
        p.kind = kind == kProgramValues ? PresetFile::Kind::ProgramValues : PresetFile::Kind::ProgramChunk;
        p.formatVersion = body.i32("the format version");
        p.pluginId = body.i32("the plug-in id");
        p.pluginVersion = body.i32("the plug-in version");
        p.numParams = count(body, "parameter count");
        p.program.name = body.name();
        if (kind == kProgramValues) {
            for (std::int32_t i = 0; i < p.numParams; ++i) p.program.values.push_back(body.f32("the parameter values"));
        } else {
            const std::uint32_t size = body.u32("the chunk size");
            p.chunk = body.bytes(size, "the state chunk");
        }
    } else if (kind == kBankValues || kind == kBankChunk) {
        p.kind = kind == kBankValues ? PresetFile::Kind::BankValues : PresetFile::Kind::BankChunk;
        p.formatVersion = body.i32("the format version");
        p.pluginId = body.i32("the plug-in id");
        p.pluginVersion = body.i32("the plug-in version");
        p.numPrograms = count(body, "program count");
        // Older banks leave currentProgram at -1, which applyPreset takes as no choice.
        if (p.formatVersion >= 2) {
            p.currentProgram = body.i32("the current program");
            body.skip(kBankReserved - 4, "the bank header");
        } else {
            body.skip(kBankReserved, "the bank header");
        }
        if (kind == kBankValues) {
            for (std::int32_t i = 0; i < p.numPrograms; ++i) {
                // The nested header is read with a separate reader, so body still stands at the
                // start of the program. For a first program of 2 values at byte 156, programEnd is
                // 156 + 8 + 56 = 220.
                Reader record(bytes, body.at(), end);
                const std::size_t programEnd = recordEnd(record, end);
                Reader programBody(bytes, record.at(), programEnd);
                p.programs.push_back(readValuesProgram(programBody, nullptr, nullptr));
                // Moves to the end the program claims, even if its values stopped earlier, so the
                // next record is found where its predecessor says.
                body.skip(programEnd - body.at(), "the programs");
            }
        } else {
            const std::uint32_t size = body.u32("the chunk size");
            p.chunk = body.bytes(size, "the state chunk");
        }
    } else {
        fail(ExitCode::File, "the preset's kind is neither a program ('FxCk', 'FPCh') nor a bank ('FxBk', 'FBCh')");
    }
    return p;
}

std::vector<std::uint8_t> readFileBytes(const std::string& path, const std::string& what, std::size_t limit) {
    const auto tooLarge = [&](const std::string& size) {
        fail(ExitCode::File, what + " '" + path + "' is " + size + "; one is at most " + std::to_string(limit) + " bytes");
    };
    // Looked at before a byte is read (and in 64 bits on every build): a huge
    // file is refused, not loaded.
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) {
        const std::uintmax_t size = std::filesystem::file_size(path, error);
        // The error is tested first because file_size answers with the largest possible number
        // when it fails.
        if (!error && size > limit) tooLarge(std::to_string(size) + " bytes");
    }
    // Closes the file on every way out, including the exceptions thrown below.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) fail(ExitCode::File, "cannot open " + what + " '" + path + "': " + std::strerror(errno));
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        // This also covers pipes and files that grow while being read. The subtraction gives the
        // room left: with a limit of 100000 and 65536 bytes held, 34464 more are accepted.
        if (n > limit - std::min(limit, bytes.size())) tooLarge("more than that");
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    // fread answers 0 both at the end and on an error, so the loop alone cannot tell a short file
    // from a failed read.
    if (std::ferror(file.get())) fail(ExitCode::File, "cannot read " + what + " '" + path + "'");
    return bytes;
}

void writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes, const std::string& what) {
    // Beside the target and renamed in when whole, as the audio outputs are.
    PendingFile file(path);
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take only part of the data, so the loop goes on from what was accepted. An
        // interrupted call is repeated, and an answer of 0 counts as failure so that the loop
        // cannot spin.
        const ssize_t n = ::write(file.fd(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(ExitCode::File, "cannot write " + what + " '" + path + "': " + std::strerror(errno));
        done += static_cast<std::size_t>(n);
    }
    // Reached only when every byte was written; a failure above leaves by exception without
    // committing.
    file.commit();
}

}  // namespace hosttool
