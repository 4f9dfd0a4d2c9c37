#pragma once
// The Markdown record of one import run that returned (finished or cancelled): its file name and
// its text, and the write that never replaces an earlier report. Nothing reads these files back;
// they are for the user.

#include "core/base/Date.h"
#include "core/engine/ImportEngine.h"
#include "core/records/Destination.h"
#include "core/records/StaysOnCard.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

struct ImportReport {
    // The camera name a report shows: the display name, else "Unknown".
    static std::string cameraLabel(const std::optional<std::string>& displayName);

    // "<yyyy-MM-ddTHH-mm-ss in UTC> <camera>.md", the camera name made safe for a file name.
    static std::string fileName(Date now, const std::optional<std::string>& cameraDisplayName);

    // How the run ended, beyond its results: a cancelled run says so, and the files it left on the
    // card alone are listed.
    struct Ending {
        bool cancelled = false;
        StaysOnCard staysOnCard;
    };

    // The report text. Line 1 carries `now` as a long date with a short time in the given ICU
    // locale (empty: the process's) and the local time zone. The copied count says how many of the
    // copies are sidecars, as the finished view counts files without them. Every name and path
    // reads back as it is: control characters and backslashes are escaped ("\n", "\\"), and a
    // code span holding back-quotes is fenced by a longer run of them.
    static std::string text(const ImportEngine::Summary& summary, const std::optional<std::string>& cameraDisplayName,
                            const std::vector<Destination>& destinations, Date now, std::string_view icuLocale,
                            const Ending& ending);
    // A run that ended with nothing more to say than its results.
    static std::string text(const ImportEngine::Summary& summary, const std::optional<std::string>& cameraDisplayName,
                            const std::vector<Destination>& destinations, Date now, std::string_view icuLocale = {})
    {
        return text(summary, cameraDisplayName, destinations, now, icuLocale, Ending{});
    }

    // "N files", and " and M sidecars" ("1 sidecar") when sidecars were copied too: a sidecar is
    // never counted as a photo or file of its own. The report, the summary line and History say it alike.
    static std::string filesAndSidecars(std::int64_t files, std::int64_t sidecars);

    // The line that sums up a run that returned, in the finished view and its notification:
    // "Copied N files[ and M sidecars] (<size>) to D drive(s)[, K skipped][, F FAILED]", led by
    // "Cancelled — " after a cancel, so a cancelled run never reads like a finished one. N, M and
    // the size describe one set, each file once: the files and sidecars the run wrote a copy of at
    // some library (also when it failed at another, which F counts). `received` holds, per drive
    // of the run, how many of the N files it got; where drives got other numbers than N each count
    // is said with its drives, most first, and a drive that got none is left out:
    // "Copied 197 files (<size>): 197 to 1 drive(s), 3 to 2 drive(s), 194 FAILED".
    static std::string summaryLine(std::int64_t copied, std::int64_t sidecars, std::int64_t bytes,
                                   const std::vector<std::int64_t>& received, std::int64_t skipped, std::int64_t failed,
                                   bool cancelled);

    // The desktop notification of a run that returned: the title says how it ended, the body is
    // "<camera display name, else Camera>: <summary line>".
    struct Notice {
        std::string title;
        std::string body;
        friend bool operator==(const Notice&, const Notice&) = default;
    };
    // Files that stay on the card alone keep the title from saying the import is complete and
    // are named after the summary line.
    static Notice notice(const std::string& summaryLine, bool cancelled, bool complete,
                         const std::optional<std::string>& cameraDisplayName, const StaysOnCard& staysOnCard = {});

    // Long date and short time: "June 14, 2025 at 3:07 PM" under en_US.
    static std::string longDateShortTime(Date when, std::string_view icuLocale = {});

    // Writes text into folder (created when missing) under name, or, when that name is taken,
    // "<stem> (2).md", "<stem> (3).md" …, each published without replacing anything. Returns the
    // file written; none on any failure (nothing is left behind).
    static std::optional<std::filesystem::path> write(const std::filesystem::path& folder, const std::string& name,
                                                      const std::string& text);
};

} // namespace vesk
