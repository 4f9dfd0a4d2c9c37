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
    if (conflicts > 0) line += ", " + std::to_string(conflicts) + (conflicts == 1 ? " conflict" : " conflicts");
    return JobStatus::closing(std::move(line), failed, cancelled);
}

std::string MirrorReport::noticeTitle(bool cancelled, std::int64_t failed, std::int64_t conflicts)
{
    if (cancelled) return "Backup cancelled";
    if (failed > 0) return "Mirror finished with errors";
    return conflicts > 0 ? "Mirror finished with conflicts" : "Mirror complete";
}

std::string MirrorReport::failureLine(std::int64_t count, const std::string& library, bool source, const std::string& reason)
{
    std::string line = std::to_string(count) + " failed on " + library;
    if (source) line += " (source)";
    if (!reason.empty()) line += ": " + reason;
    return line;
}

} // namespace vesk
