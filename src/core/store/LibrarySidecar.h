#pragma once
// The small settings file every library carries on its own drive, ".vesk/library.json" below
// its root, so that the library's name, layout, cameras and calendar events travel with it.
// Sidecars come from any drive: reading caps the size and rejects dates no calendar can hold.

#include "core/records/CameraProfile.h"
#include "core/base/Date.h"
#include "core/base/Uuid.h"
#include "core/records/Destination.h"
#include "core/base/Json.h"
#include "core/records/PathTemplate.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vesk {

struct LibrarySidecar {
    // One calendar event, without the database's row id.
    struct Event {
        std::string name;
        Date startDate{}; // calendar days (CalendarDay.h)
        Date endDate{};
        std::string colorHex; // "#" and six hex digits, kept as given

        friend bool operator==(const Event&, const Event&) = default;

        // Dates as seconds since 2001-01-01 UTC.
        Json toJson() const;
        // All four keys required; a date outside 1700-2200 fails; days read as calendar days. Throws JsonDecodeError.
        static Event fromJson(const Json& object);
    };

    static constexpr std::int64_t currentSchema = 1;
    static constexpr const char* relativePath = ".vesk/library.json";
    // A sidecar is a few KiB; anything beyond this is not ours and is not read.
    static constexpr std::int64_t maxFileBytes = 1 << 20;

    std::int64_t schemaVersion = currentSchema;
    std::string libraryName;
    // The identity of the library that wrote the file: a folder copied with it to another place
    // still names its original. None in files written before identities were kept.
    std::optional<Uuid> libraryId;
    std::optional<YearRange> yearRange;
    PathTemplate pathTemplate = PathTemplate::defaultTemplate();
    std::vector<CameraProfile> customProfiles;
    std::vector<Event> events;

    friend bool operator==(const LibrarySidecar&, const LibrarySidecar&) = default;

    static std::filesystem::path url(const std::filesystem::path& libraryRoot);

    // None when the file is missing, unreadable, too large or undecodable (read three times, as a
    // busy drive may answer one read wrongly); never throws. Reading changes nothing on the drive. A symbolic link in ".vesk" (or ".vesk" itself as a link) counts
    // as unreadable and is never followed: it could lead to any file the user can read.
    static std::optional<LibrarySidecar> read(const std::filesystem::path& libraryRoot,
                                              const Clock& clock = SystemClock::shared());
    // Writes atomically below the root, creating ".vesk" but never the root itself: a root that is
    // not an existing folder (an unmounted drive) throws std::system_error ("Cannot write to
    // destination: <root>") and nothing is created. A file there that this write replaces and that
    // cannot be read or decoded (three times) is kept aside first ("library.json.unreadable-<unix seconds>", once
    // for the same content; a symbolic link is moved aside as a link). Other folder or write
    // failures throw std::system_error too; the old file is then as it was. A file that already
    // holds exactly what would be written is left as it is (false): a drive is written only when
    // its sidecar changes. True when the file was written. On a drive that takes no writes of
    // ours (WriteRefusal) a write that would change the file throws VeskError::writesRefused and
    // nothing is created.
    bool write(const std::filesystem::path& libraryRoot, const Clock& clock = SystemClock::shared()) const;

    // "yearRange" and "libraryId" only when present; everything else always.
    Json toJson() const;
    // Missing or null keys take their defaults; schemaVersion is not interpreted; a "libraryId"
    // that is no UUID counts as none. Throws JsonDecodeError.
    static LibrarySidecar fromJson(const Json& object);
};

} // namespace vesk
