/*
 * Builds the English texts that report a backup run that returned: the summary line, whose failure
 * count and cancel are handed to JobStatus::closing, the notice title, and per-library lines for
 * failed files and for drives that changed copies or broke folder entries.
 */
#include "core/records/MirrorReport.h"

#include "core/base/FileSize.h"
#include "core/records/JobStatus.h"

#include <utility>

namespace vesk {

std::string MirrorReport::summaryLine(std::int64_t copied, std::int64_t bytes, std::int64_t skipped,
                                      std::int64_t conflicts, std::int64_t failed, bool cancelled)
{
    std::string line = "Mirrored " + std::to_string(copied) + " files (" + formatFileSize(bytes) + "), " +
                       std::to_string(skipped) + " already present";
    // Conflicts are named only when there are some, singular at exactly one: 3 gives ", 3
    // conflicts".
    if (conflicts > 0) line += ", " + std::to_string(conflicts) + (conflicts == 1 ? " conflict" : " conflicts");
    return JobStatus::closing(std::move(line), failed, cancelled);
}

std::string MirrorReport::noticeTitle(bool cancelled, std::int64_t failed, std::int64_t conflicts)
{
    // Cancel outranks failures and failures outrank conflicts, so a cancelled run with 5 failures
    // still reads "Backup cancelled".
    if (cancelled) return "Backup cancelled";
    if (failed > 0) return "Mirror finished with errors";
    return conflicts > 0 ? "Mirror finished with conflicts" : "Mirror complete";
}

std::string MirrorReport::failureLine(std::int64_t count, const std::string& library, bool source, const std::string& reason)
{
    std::string line = std::to_string(count) + " failed on " + library;
    if (source) line += " (source)";
    // An empty reason ends the line at the library, as "4 failed on Photos (source)".
    if (!reason.empty()) line += ": " + reason;
    return line;
}

std::string MirrorReport::damagedDriveLine(std::int64_t changed, const std::string& library,
                                           const std::vector<std::string>& damagedFolders)
{
    std::string line = library;
    // With changed at 0 this clause is left out, so only the folder damage is named.
    if (changed > 0)
        line += " changed " + std::to_string(changed) + (changed == 1 ? " copy" : " copies") + " after " +
                (changed == 1 ? "it was" : "they were") + " written";
    if (!damagedFolders.empty()) {
        // "and" joins the folder clause only when a change clause precedes it.
        line += changed > 0 ? " and broke" : " broke";
        line += " a folder entry in ";
        // An empty folder path stands for the library's top folder and is written as "its top
        // folder".
        for (std::size_t i = 0; i < damagedFolders.size(); ++i)
            line += (i == 0 ? "" : ", ") + (damagedFolders[i].empty() ? std::string("its top folder") : damagedFolders[i]);
    }
    // A repair of a damaged FAT drive (fsck.fat -a) may drop the files it finds broken: the check
    // the line suggests changes nothing, and the files are safe elsewhere before any repair.
    line += ", so the drive may be damaged: copy its files off before any repair, and check it without "
            "changing it (on a FAT drive: fsck.fat -n) before trusting it.";
    // The promise to replace copies is made only when copies changed; folder damage alone gets no
    // such sentence.
    if (changed > 0) line += std::string(" The next run replaces ") + (changed == 1 ? "that copy." : "those copies.");
    return line;
}

} // namespace vesk
