/*
 * Builds the texts that report a re-organise run and an in-place re-layout from their counts. Both
 * closing messages start from the same relocatedLine phrase and pass their failure count to
 * JobStatus::closing, so the two kinds of run read alike. The notification titles are chosen by
 * cancel and failure alone. The status and block texts only wrap a library's position or name
 * around a sentence.
 */
#include "core/records/ReorganizeReport.h"

#include "core/base/FileSize.h"
#include "core/records/JobStatus.h"

#include <utility>

namespace vesk {

namespace {

std::string relocatedLine(std::int64_t relocated, std::int64_t bytes)
{
    return "Re-organized " + std::to_string(relocated) + " files (" + formatFileSize(bytes) + ")";
}

} // namespace

std::string ReorganizeReport::summaryLine(std::int64_t relocated, std::int64_t bytes, std::int64_t alreadyInPlace,
                                          std::int64_t failed, bool cancelled)
{
    std::string line = relocatedLine(relocated, bytes);
    // A zero count adds nothing: relocated 3 with alreadyInPlace 0 stays "Re-organized 3 files
    // (…)", while 2 appends ", 2 already in place".
    if (alreadyInPlace > 0) line += ", " + std::to_string(alreadyInPlace) + " already in place";
    // The failed count and the cancel flag go to JobStatus::closing, which finishes the line.
    return JobStatus::closing(std::move(line), failed, cancelled);
}

std::string ReorganizeReport::noticeTitle(bool cancelled, std::int64_t failed)
{
    // A cancel outranks failures, so a run cancelled with 4 failed files is still titled
    // "Re-organize cancelled".
    if (cancelled) return cancelledStatus();
    return failed > 0 ? "Re-organize finished with errors" : "Re-organize complete";
}

std::string ReorganizeReport::cancelledStatus() { return "Re-organize cancelled"; }

std::string ReorganizeReport::relayoutMessage(std::int64_t relocated, std::int64_t bytes, std::int64_t failed,
                                              std::int64_t duplicatesRemoved)
{
    std::string line = relocatedLine(relocated, bytes) + " to the new layout";
    // One word for every count, like the line's own "files".
    if (duplicatesRemoved > 0) line += ", " + std::to_string(duplicatesRemoved) + " duplicate copies removed";
    // The cancel flag is always false here, so a re-layout message never leads with a cancel.
    return JobStatus::closing(std::move(line), failed, false);
}

std::string ReorganizeReport::relayoutNoticeTitle(std::int64_t failed)
{
    return failed > 0 ? "Re-organize finished with errors" : "Library re-organized";
}

std::string ReorganizeReport::relayoutStatus(int library, int libraries, std::int64_t index, std::int64_t count,
                                             const std::string& file)
{
    // The middle dot separates the library's position, such as 1/2, from the per-file part
    // JobStatus::file builds.
    return "Library " + std::to_string(library) + "/" + std::to_string(libraries) + " \u00B7 " +
           JobStatus::file(index, count, file);
}

std::string ReorganizeReport::relayoutBlock(const std::string& library)
{
    return library + " is being re-organized. Try again when it is done.";
}

} // namespace vesk
