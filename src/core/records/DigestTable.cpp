/*
 * Holds recorded file digests keyed by relative path in compact form: all paths in one string
 * addressed by row offsets, each digest as raw bytes, and an open-addressing table of row numbers
 * for lookup by path. A table is filled by reserve, one add per record, then finish, which builds
 * the slot table; before finish no lookup finds anything. Each lookup is given the file's present
 * facts and trusts a row only while its recorded size, times and inode stand for them.
 */
#include "core/records/DigestTable.h"

#include "core/base/Hashing.h"

#include <algorithm>
#include <array>
#include <functional>
#include <stdexcept>

namespace vesk {

namespace {

// Only the low 32 bits are kept, both when a row is stored and when one is looked up, so the two
// agree.
std::uint64_t hashOf(std::string_view path) { return std::hash<std::string_view>{}(path); }

// The value of each character as a lower-case hexadecimal digit, kDigestTableNotHex for any
// other: a table of 100,000 digests decodes 6.4 million of them.
constexpr unsigned char kDigestTableNotHex = 0x10;
constexpr std::array<unsigned char, 256> kDigestTableHexValues = [] {
    std::array<unsigned char, 256> values{};
    values.fill(kDigestTableNotHex);
    for (unsigned char c = 0; c < 10; ++c) values['0' + c] = c;
    for (unsigned char c = 0; c < 6; ++c) values['a' + c] = static_cast<unsigned char>(10 + c);
    return values;
}();

} // namespace

DigestTable::DigestTable(const std::vector<FileDigest>& digests) {
    std::size_t pathBytes = 0;
    for (const auto& d : digests) pathBytes += d.relPath.size();
    reserve(digests.size(), pathBytes);
    for (const auto& d : digests) add(d.relPath, d.size, d.modified, d.inode, d.changed, d.sha256);
    finish();
}

void DigestTable::add(std::string_view relPath, std::int64_t size, std::int64_t modified, std::int64_t inode,
                      std::int64_t changed, std::string_view sha256, bool dropped,
                      std::optional<std::int64_t> captured) {
    // A row marked dropped holds no digest that stands for its file, whatever it carries.
    if (dropped) sha256 = {};
    const bool unknown = sha256.empty();
    Row row{static_cast<std::uint32_t>(paths_.size()), static_cast<std::uint32_t>(hashOf(relPath)), size, modified,
            inode, changed, captured.value_or(kNoCapture), {}};
    // A digest of the wrong length is not stored: the whole row is skipped without an error.
    if (!unknown && sha256.size() != 2 * row.digest.size()) return;
    unsigned char notHex = 0;
    for (std::size_t i = 0; i < (unknown ? 0 : row.digest.size()); ++i) {
        const unsigned char high = kDigestTableHexValues[static_cast<unsigned char>(sha256[2 * i])];
        const unsigned char low = kDigestTableHexValues[static_cast<unsigned char>(sha256[2 * i + 1])];
        notHex |= high | low;
        row.digest[i] = static_cast<unsigned char>(high << 4 | low);
    }
    // Digit values are below 0x10, so this bit is set only when some character was not a
    // lower-case hex digit; an "A" or a "g" skips the row.
    if (notHex & kDigestTableNotHex) return;
    // Offsets and stored row numbers are 32-bit, and slots hold the row number plus one, so the
    // row count stays below UINT32_MAX - 1.
    if (paths_.size() + relPath.size() > UINT32_MAX || rows_.size() >= UINT32_MAX - 1)
        throw std::length_error("too many digests");
    paths_.append(relPath);
    rows_.push_back(row);
    // The bitmap stays empty until the first row without a digest; the earlier rows are then
    // padded as known. Empty means every row has a digest.
    if (unknown || !unknownContent_.empty()) {
        unknownContent_.resize(rows_.size(), false);
        unknownContent_.back() = unknown;
    }
    // A bit a row, kept apart: a flag in each row would cost it eight bytes of padding.
    if ((unknown && dropped) || !dropped_.empty()) {
        dropped_.resize(rows_.size(), false);
        dropped_.back() = unknown && dropped;
    }
}

void DigestTable::reserve(std::size_t rows, std::size_t pathBytes) {
    rows_.reserve(rows);
    paths_.reserve(pathBytes);
}

void DigestTable::finish() {
    if (!unknownContent_.empty()) unknownContent_.resize(rows_.size(), false);
    if (!dropped_.empty()) dropped_.resize(rows_.size(), false);
    std::size_t length = 16;
    while (length < 2 * rows_.size()) length *= 2;
    // The length is a power of two, at least 16 and at least twice the rows (100 rows give 256),
    // so the mask works and half the slots stay empty, which ends every probe.
    slots_.assign(length, 0);
    const std::size_t mask = length - 1;
    repeatedPaths_ = false;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        std::size_t slot = rows_[i].pathHash & mask;
        // Linear probing; while passing occupied slots the insert notes whether an earlier row has
        // the same path.
        for (; slots_[slot] != 0; slot = (slot + 1) & mask) {
            const std::size_t at = slots_[slot] - 1;
            if (!repeatedPaths_ && rows_[at].pathHash == rows_[i].pathHash && pathOf(at) == pathOf(i))
                repeatedPaths_ = true;
        }
        slots_[slot] = static_cast<std::uint32_t>(i + 1);
    }
}

std::string_view DigestTable::pathOf(std::size_t row) const {
    const std::size_t end = row + 1 < rows_.size() ? rows_[row + 1].pathOffset : paths_.size();
    return std::string_view(paths_).substr(rows_[row].pathOffset, end - rows_[row].pathOffset);
}

template <class F>
bool DigestTable::anyRowOf(std::string_view relPath, F&& each) const {
    if (slots_.empty()) return false;
    const auto hash = static_cast<std::uint32_t>(hashOf(relPath));
    const std::size_t mask = slots_.size() - 1;
    // Rows went in in order with no removals, so a path's rows are met in row order; the walk
    // stops at the first empty slot or when each answers true.
    for (std::size_t slot = hash & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
        const std::size_t at = slots_[slot] - 1;
        if (rows_[at].pathHash == hash && pathOf(at) == relPath && each(at)) return true;
    }
    return false;
}

const DigestTable::Digest* DigestTable::findDigest(std::string_view relPath, const FileDigest& now,
                                                   bool stableInodes, std::size_t* next) const {
    const auto holds = [&](std::size_t at) {
        const Row& row = rows_[at];
        return (unknownContent_.empty() || !unknownContent_[at]) &&
               FileDigest{{}, row.size, row.modified, row.inode, {}, row.changed}.standsFor(now, stableInodes);
    };
    // If the cursor already points at a row of this path that holds, it is used and the cursor
    // moves past it; otherwise the hash probe runs.
    if (next && *next < rows_.size() && pathOf(*next) == relPath && holds(*next)) return &rows_[(*next)++].digest;
    std::size_t found = 0;
    if (!anyRowOf(relPath, [&](std::size_t at) { return holds(at) && (found = at, true); })) return nullptr;
    if (next) *next = found + 1;
    return &rows_[found].digest;
}

DigestTable::Knowledge DigestTable::knowledge(std::string_view relPath, const FileDigest& now, bool stableInodes,
                                              std::size_t* next) const {
    Knowledge known;
    known.digest = findDigest(relPath, now, stableInodes, next);
    if (known.digest) known.state = CopyMatch::Digest::known;
    anyRowOf(relPath, [&](std::size_t at) {
        const Row& row = rows_[at];
        if (row.captured != kNoCapture && !known.captured) known.captured = row.captured;
        const bool held = unknownContent_.empty() || !unknownContent_[at];
        const bool rowDropped = !dropped_.empty() && dropped_[at];
        // A row that is marked dropped, or whose digest no longer stands for the file, means the
        // content changed since it was read; a path with no such row stays never.
        if (!known.digest && (rowDropped || held)) known.state = CopyMatch::Digest::dropped;
        return false;
    });
    return known;
}

bool DigestTable::outdated(std::string_view relPath, const FileDigest& now, bool stableInodes,
                           std::size_t* next) const {
    const auto stale = [&](std::size_t at) {
        const Row& row = rows_[at];
        return !FileDigest{{}, row.size, row.modified, row.inode, {}, row.changed}.standsFor(now, stableInodes);
    };
    // Where every path has one row, the row the cursor is at, when it is of relPath, is all there
    // is to look at; else all the path's rows are.
    if (!next || repeatedPaths_) return anyRowOf(relPath, stale);
    if (*next < rows_.size() && pathOf(*next) == relPath) return stale((*next)++);
    // found follows each visited row, so the cursor lands after the stale row, or after the path's
    // last row when none is stale.
    std::size_t found = rows_.size();
    const bool out = anyRowOf(relPath, [&](std::size_t at) {
        found = at;
        return stale(at);
    });
    if (found < rows_.size()) *next = found + 1;
    return out;
}

std::optional<std::string> DigestTable::find(std::string_view relPath, const FileDigest& now, bool stableInodes) const {
    const Digest* digest = findDigest(relPath, now, stableInodes);
    if (!digest) return std::nullopt;
    return Hashing::hexText(*digest);
}

} // namespace vesk
