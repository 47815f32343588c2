// The saved state: every parameter keyed by its id, then the effect's own bytes.
// Little-endian, unpadded; hosts keep these bytes in projects and presets, so
// the layout never changes and old chunks stay readable.
#include <cmath>
#include <cstring>
#include <thread>
#include <utility>

#include "framework/plugin.h"

namespace zrn {

namespace {

constexpr std::uint8_t kMagic[4] = {'Z', 'R', 'N', 'P'};
constexpr std::uint32_t kWrittenVersion = 2;
constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kMaxIdLength = 255;
constexpr int kSnapshotAttempts = 1 << 16;

std::size_t savedIdLength(const Parameter& p) {
    return p.id.size() < kMaxIdLength ? p.id.size() : kMaxIdLength;
}

// Writes into a buffer already sized for the whole chunk.
struct Cursor {
    std::uint8_t* at;

    void bytes(const void* data, std::size_t count) {
        if (count != 0) std::memcpy(at, data, count);
        at += count;
    }
    void u8(std::uint8_t v) { *at++ = v; }
    void u32(std::uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8) u8(static_cast<std::uint8_t>(v >> shift));
    }
    void f32(float v) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        u32(bits);
    }
};

std::uint32_t readU32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

float readF32(const std::uint8_t* at) {
    const std::uint32_t bits = readU32(at);
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// A saved normalised value is kept bit for bit when it still maps to the saved
// plain value; otherwise the plain value is mapped through the current range.
float chooseNormalised(const Parameter& p, float plain, bool hasNormalised, float normalised) {
    if (hasNormalised && normalised >= 0.0f && normalised <= 1.0f &&
        std::fabs(p.toPlain(normalised) - plain) <= (std::fabs(plain) + 1.0f) * 0.0001f)
        return normalised;
    return clampUnit(p.toNormalised(plain));
}

}  // namespace

const std::vector<std::uint8_t>& Plugin::writeStateChunk() {
    std::vector<std::uint8_t> extra;
    writeExtraState(extra);
    std::size_t size = kHeaderSize + 4 + extra.size();
    for (const Parameter& p : parameters) size += 1 + savedIdLength(p) + 8;

    // The only allocation of the rebuild: if it fails, the last chunk stays intact.
    std::vector<std::uint8_t>* own = chunkBuffers.mine();
    if (own != nullptr) {
        own->resize(size);
        fillChunk(own->data(), extra);
        return *own;
    }
    std::vector<std::uint8_t> first(size);
    fillChunk(first.data(), extra);
    return chunkBuffers.adopt(std::move(first));
}

// Every value the write stores is a release store, so a reader that sees one
// of them sees this count too.
Plugin::StateWrite::StateWrite(Plugin& plugin) : plugin_(plugin) {
    plugin_.stateWritesStarted.fetch_add(1, std::memory_order_relaxed);
}

Plugin::StateWrite::~StateWrite() { plugin_.stateWritesFinished.fetch_add(1, std::memory_order_release); }

void Plugin::fillChunk(std::uint8_t* at, const std::vector<std::uint8_t>& extra) const {
    // A host that loads state without pause still gets a whole chunk of
    // values each cell held, if not one moment's.
    for (int attempt = 0; attempt < kSnapshotAttempts; ++attempt) {
        if (fillChunkOnce(at, extra)) return;
        std::this_thread::yield();
    }
    fillChunkOnce(at, extra);
}

bool Plugin::fillChunkOnce(std::uint8_t* at, const std::vector<std::uint8_t>& extra) const {
    const std::uint32_t started = stateWritesStarted.load(std::memory_order_acquire);
    const bool quiet = stateWritesFinished.load(std::memory_order_acquire) == started;
    Cursor out{at};
    out.bytes(kMagic, sizeof kMagic);
    out.u32(kWrittenVersion);
    out.u32(static_cast<std::uint32_t>(parameters.size()));
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const Parameter& p = parameters[i];
        const std::size_t idLength = savedIdLength(p);
        const float normalised = parameterValues[i]->load(std::memory_order_acquire);
        out.u8(static_cast<std::uint8_t>(idLength));
        out.bytes(p.id.data(), idLength);
        out.f32(p.toPlain(normalised));
        out.f32(normalised);
    }
    out.u32(static_cast<std::uint32_t>(extra.size()));
    out.bytes(extra.data(), extra.size());
    return quiet && stateWritesStarted.load(std::memory_order_relaxed) == started;
}

bool Plugin::readStateChunk(const void* data, std::int64_t size) {
    if (data == nullptr || size < static_cast<std::int64_t>(kHeaderSize)) return false;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (std::memcmp(bytes, kMagic, sizeof kMagic) != 0) return false;
    const StateWrite marked(*this);
    const bool hasNormalised = readU32(bytes + 4) >= 2;
    const std::uint32_t entryCount = readU32(bytes + 8);
    // 64-bit positions: no sum below can wrap, also on the 32-bit build.
    const auto end = static_cast<std::uint64_t>(size);
    std::uint64_t p = kHeaderSize;

    for (std::uint32_t entry = 0; entry < entryCount; ++entry) {
        if (p >= end) return false;
        const std::size_t idLength = bytes[p];
        const std::uint8_t* id = bytes + p + 1;
        std::uint64_t next = p + 1 + idLength + 4;
        if (next > end) return false;
        const float plain = readF32(id + idLength);
        float normalised = 0.0f;
        if (hasNormalised) {
            if (next + 4 > end) return false;
            normalised = readF32(bytes + next);
            next += 4;
        }
        p = next;

        for (std::size_t i = 0; i < parameters.size(); ++i) {
            const Parameter& parameter = parameters[i];
            if (parameter.id.size() != idLength || std::memcmp(parameter.id.data(), id, idLength) != 0)
                continue;
            const float chosen = chooseNormalised(parameter, plain, hasNormalised, normalised);
            // A NaN never reaches a cell: this parameter keeps its value.
            if (!std::isnan(chosen)) storeNormalised(static_cast<std::int32_t>(i), chosen);
            break;
        }
    }

    if (end - p >= 4) {
        const std::uint32_t extraSize = readU32(bytes + p);
        if (extraSize != 0 && p + 4 + extraSize <= end) readExtraState(bytes + p + 4, extraSize);
    }
    stateChanged.store(true, std::memory_order_release);
    return true;
}

}  // namespace zrn
