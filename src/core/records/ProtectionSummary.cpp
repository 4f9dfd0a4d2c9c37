#include "core/records/ProtectionSummary.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <tuple>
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
    std::string_view digestText;     // the digest itself, held by the map of holders
    CopyMatch::Digest state = CopyMatch::Digest::never;
};

CopyMatch::Side protectionSideOf(const Counted& c)
{
    return CopyMatch::Side{c.name, c.size, c.dated ? std::optional(c.captured) : std::nullopt, c.state, c.digestText,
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
            Counted c{f.name, f.size, f.captured.value_or(0), f.captured.has_value(), step, drive, nullptr, {}};
            if (f.digest) {
                const auto [at, added] = digests.try_emplace(*f.digest);
                at->second.add(drive);
                c.digest = &at->second; // elements of an unordered_map stay where they are
                c.digestText = at->first;
                c.state = CopyMatch::Digest::known;
            } else if (f.dropped) {
                c.state = CopyMatch::Digest::dropped;
            }
            counted.push_back(c);
        }
    }

    // By name, size and time, so the files a file may be one photo with lie right beside it.
    std::vector<std::uint32_t> order;
    order.reserve(counted.size());
    for (std::size_t i = 0; i < counted.size(); ++i)
        if (counted[i].dated) order.push_back(static_cast<std::uint32_t>(i));
    const auto key = [&](std::uint32_t i) {
        const Counted& c = counted[i];
        return std::tie(c.name, c.size, c.captured);
    };
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
    // Whether a file of another drive is the same photo by name, size and time, as the copy rule
    // judges the two: where both carry a digest it decides instead, and a dropped one matches
    // nothing.
    std::vector<char> heldByKey(counted.size(), 0);
    for (std::size_t k = 0; k < order.size(); ++k) {
        const Counted& c = counted[order[k]];
        for (std::size_t j = k + 1; j < order.size(); ++j) {
            const Counted& o = counted[order[j]];
            if (o.name != c.name || o.size != c.size || o.captured - c.captured >= widestStep) break;
            if (o.drive == c.drive ||
                CopyMatch::judge(protectionSideOf(c), protectionSideOf(o)) != CopyMatch::Verdict::same)
                continue;
            heldByKey[order[k]] = 1;
            heldByKey[order[j]] = 1;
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
