#include "core/records/ProtectionSummary.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>

namespace vesk {

namespace {

// The drives that hold something: the first one met, and whether another one does too.
struct Holders {
    std::size_t firstDrive = 0; // 0: none yet
    bool onTwoDrives = false;

    void add(std::size_t drive)
    {
        if (firstDrive == 0) firstDrive = drive;
        else if (firstDrive != drive) onTwoDrives = true;
    }
    bool besides(std::size_t drive) const { return onTwoDrives || (firstDrive != 0 && firstDrive != drive); }
};

// One file as counted: what its name, size and time are compared by, its drive, and the holders
// of its digest.
struct Counted {
    std::string_view name;
    std::int64_t size = 0;
    std::int64_t captured = 0;
    bool dated = false;          // has a capture time
    int timeStep = 1;            // its drive's, in seconds
    std::size_t drive = 0;
    const Holders* digest = nullptr; // none without a digest
    CopyMatch::Digest state = CopyMatch::Digest::never;
};

// The copy rule's view of a file that carries no digest, or is compared with one that carries
// none: pairs where both carry one are decided by their holders before this is built.
CopyMatch::Side protectionSideOf(const Counted& c)
{
    return CopyMatch::Side{c.name, c.size, c.dated ? std::optional(c.captured) : std::nullopt, c.state, {},
                           c.timeStep};
}

} // namespace

std::optional<ProtectionSummary> ProtectionSummary::of(const std::vector<Library>& libraries)
{
    std::size_t files = 0;
    for (const auto& library : libraries) files += library.files.size();
    if (files == 0) return std::nullopt;

    // Drives that hold files, numbered from 1 as met; a library without a drive is one of its own.
    std::unordered_map<std::string_view, std::size_t> namedDrives;
    std::size_t drives = 0;
    std::unordered_map<std::string_view, Holders> digests;
    std::vector<Counted> counted;
    counted.reserve(files);
    int widestStep = 1;
    for (const auto& library : libraries) {
        if (library.files.empty()) continue; // holds nothing: never compared
        std::size_t drive = drives + 1; // a drive of its own, unless a library before lay on it
        if (!library.drive.empty()) drive = namedDrives.try_emplace(library.drive, drive).first->second;
        drives = std::max(drives, drive);
        const int step = std::max(library.timeStep, 1);
        widestStep = std::max(widestStep, step);
        for (const auto& f : library.files) {
            Counted c{f.name, f.size, f.captured.value_or(0), f.captured.has_value(), step, drive, nullptr};
            if (f.dropped) {
                // Read once and unknown now: a digest it may still carry vouches for nothing.
                c.state = CopyMatch::Digest::dropped;
            } else if (f.digest) {
                const auto [at, added] = digests.try_emplace(*f.digest);
                at->second.add(drive);
                c.digest = &at->second; // elements of an unordered_map stay where they are
                c.state = CopyMatch::Digest::known;
            }
            counted.push_back(c);
        }
    }

    // By size and name, then time, so the files a file may be one photo with lie right beside it:
    // sorted as compact keys, the names themselves compared only where size and hash are equal.
    struct Key {
        std::int64_t size;
        std::size_t nameHash;
        std::int64_t captured;
        std::uint32_t file;
    };
    std::vector<Key> order;
    order.reserve(counted.size());
    const std::hash<std::string_view> hashOf;
    for (std::size_t i = 0; i < counted.size(); ++i)
        if (const Counted& c = counted[i]; c.dated)
            order.push_back({c.size, hashOf(c.name), c.captured, static_cast<std::uint32_t>(i)});
    std::sort(order.begin(), order.end(), [&](const Key& x, const Key& y) {
        if (x.size != y.size) return x.size < y.size;
        if (x.nameHash != y.nameHash) return x.nameHash < y.nameHash;
        if (const int names = counted[x.file].name.compare(counted[y.file].name); names != 0) return names < 0;
        return x.captured < y.captured;
    });
    // Whether a file of another drive is the same photo, as the copy rule judges the two. Where
    // both carry a digest it decides, and their holders have said so already; else the rule is
    // asked (a dropped digest matches nothing, a file never read matches by name, size and time).
    std::vector<char> heldByKey(counted.size(), 0);
    for (std::size_t k = 0; k < order.size(); ++k) {
        const Key& ck = order[k];
        for (std::size_t j = k + 1; j < order.size(); ++j) {
            const Key& ok = order[j];
            if (ok.size != ck.size || ok.nameHash != ck.nameHash || ok.captured - ck.captured >= widestStep) break;
            const Counted& c = counted[ck.file];
            const Counted& o = counted[ok.file];
            if (o.name != c.name) break;
            if (o.drive == c.drive || (c.digest && o.digest) ||
                CopyMatch::judge(protectionSideOf(c), protectionSideOf(o)) != CopyMatch::Verdict::same)
                continue;
            heldByKey[ck.file] = 1;
            heldByKey[ok.file] = 1;
        }
    }

    ProtectionSummary summary;
    summary.totalFiles = static_cast<std::int64_t>(files);
    for (std::size_t i = 0; i < counted.size(); ++i) {
        const Counted& c = counted[i];
        const bool held = heldByKey[i] || (c.digest && c.digest->besides(c.drive));
        if (!held) ++summary.atRiskFiles;
    }
    summary.singleLibrary = drives < 2;
    return summary;
}

} // namespace vesk
