#pragma once
// The texts a backup run that returned is told with: the summary line of the finished view and
// its notification, and one line per library on which files failed.
#include <cstdint>
#include <string>
#include <vector>

namespace vesk {

struct MirrorReport {
    // "Mirrored N files (<size>), K already present[, 1 conflict | C conflicts][, F FAILED]", led by
    // "Cancelled — " after a cancel, so a cancelled backup never reads like a finished one.
    static std::string summaryLine(std::int64_t copied, std::int64_t bytes, std::int64_t skipped,
                                   std::int64_t conflicts, std::int64_t failed, bool cancelled);
    // "Backup cancelled", "Mirror finished with errors", "Mirror finished with conflicts" (a source
    // file left without a copy because another file stands at its path) or "Mirror complete".
    static std::string noticeTitle(bool cancelled, std::int64_t failed, std::int64_t conflicts);
    // "273 failed on Backup B: Cannot write to destination: …"; the source's folders as
    // "2 failed on Photos (source): …".
    static std::string failureLine(std::int64_t count, const std::string& library, bool source, const std::string& reason);
    // For a drive that changed copies after they were written: "Backup B changed 3 copies after
    // they were written, so the drive may be damaged: copy its files off before any repair, and
    // check it without changing it (on a FAT drive: fsck.fat -n) before trusting it. The next run
    // replaces those copies." Where it broke the entries of the
    // run's hidden files in folders instead or as well, those folders are named.
    static std::string damagedDriveLine(std::int64_t changed, const std::string& library,
                                        const std::vector<std::string>& damagedFolders = {});
};

} // namespace vesk
