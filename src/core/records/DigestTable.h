#pragma once
// The digests an index knows for one library's files, held compactly for a walk to look up by
// path: each path once in one buffer, each digest as its 32 bytes, the rows in the order added
// (an index's path order, near a walk's) and found through an open-addressed table of their
// positions by a hash of the path. A library of 100,000 files takes about 11 MB.

#include "core/records/CopyMatch.h"
#include "core/records/ImportRecords.h"

#include <array>
#include <climits>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

class DigestTable {
public:
    using Digest = std::array<unsigned char, 32>;

    DigestTable() = default;
    explicit DigestTable(const std::vector<FileDigest>& digests);

    // Room for rows digests whose paths take pathBytes in all, so adding them moves nothing.
    void reserve(std::size_t rows, std::size_t pathBytes);
    // Adds the digest (lower-case hexadecimal) taken from the file at relPath with the facts given;
    // one that is not a SHA-256 in that form is left out, as if unknown. An empty sha256 adds the
    // facts an index holds for a file whose content it does not know. finish() before find().
    // `dropped` says that the row's content is unknown though it was read once: its digest was
    // dropped when its file was seen to change, or its copy failed its read-back or was never read
    // back (a digest given with it is left out); `captured` is the row's capture time in Unix
    // seconds, for the copy rule's fallback on rows never read.
    void add(std::string_view relPath, std::int64_t size, std::int64_t modified, std::int64_t inode,
             std::int64_t changed, std::string_view sha256, bool dropped = false,
             std::optional<std::int64_t> captured = std::nullopt);
    void finish();

    bool empty() const { return rows_.empty(); }
    std::size_t size() const { return rows_.size(); }

    // The digest (lower-case hexadecimal) taken from the file at relPath when it had the facts
    // `now` (FileDigest::standsFor); none when none was.
    std::optional<std::string> find(std::string_view relPath, const FileDigest& now, bool stableInodes) const;
    // The same digest as its 32 bytes, held by the table; null when none was taken. A caller that
    // looks paths up in the order they were added (an index's path order, a walk's) passes `next`,
    // the row after the one it last found, and is answered from that row without a search.
    const Digest* findDigest(std::string_view relPath, const FileDigest& now, bool stableInodes,
                             std::size_t* next = nullptr) const;

    // What the index knows of the content of the file found at relPath with the facts `now`, as
    // the copy rule (CopyMatch) takes it: known when a digest was taken from it as it is; dropped
    // when a row of the path was marked so, or holds a digest taken from the file before it
    // changed; never otherwise. `next` as for findDigest.
    struct Knowledge {
        const Digest* digest = nullptr;
        CopyMatch::Digest state = CopyMatch::Digest::never;
        std::optional<std::int64_t> captured; // the row's capture time, Unix seconds
    };
    Knowledge knowledge(std::string_view relPath, const FileDigest& now, bool stableInodes,
                        std::size_t* next = nullptr) const;

    // Whether the index holds facts for relPath that do not stand for the file found there with
    // the facts `now`: what it knows of the file at that path is out of date. `next` as for
    // findDigest (a cursor of its own).
    bool outdated(std::string_view relPath, const FileDigest& now, bool stableInodes,
                  std::size_t* next = nullptr) const;

private:
    struct Row {
        std::uint32_t pathOffset; // its path ends where the next row's begins
        std::uint32_t pathHash;   // the low half, to pass over other paths at a glance
        std::int64_t size;
        std::int64_t modified;
        std::int64_t inode;
        std::int64_t changed;
        std::int64_t captured; // kNoCapture for none
        Digest digest;
    };
    static constexpr std::int64_t kNoCapture = INT64_MIN;

    std::string_view pathOf(std::size_t row) const;

    // Calls each(row) for the rows of relPath until it returns true; returns whether one did.
    template <class F>
    bool anyRowOf(std::string_view relPath, F&& each) const;

    std::vector<Row> rows_;
    std::vector<bool> unknownContent_; // by row: facts without a digest
    std::vector<bool> dropped_;        // by row: without a digest, as it had one that was dropped
    std::string paths_;
    std::vector<std::uint32_t> slots_; // row position + 1 by hash, 0 for none; a power of 2 long
    bool repeatedPaths_ = false;       // some path has more than one row
};

// The digests the indexes know, by library root as given to a backup.
using DigestTablesByRoot = std::map<std::string, DigestTable>;

} // namespace vesk
