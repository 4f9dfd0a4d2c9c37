#include "core/store/LibrarySidecar.h"
#include "core/base/CalendarDay.h"

#include "core/base/AtomicFile.h"
#include "core/platform/FileSystem.h"
#include "core/platform/WriteRefusal.h"

#include <cerrno>
#include <chrono>
#include <thread>
#include <sys/stat.h>
#include <system_error>

namespace vesk {
namespace {

// 1700-01-01 and 2201-01-01 UTC: far beyond any real event, well inside what Date can hold.
constexpr double kEarliestSeconds = -9498643200.0;
constexpr double kLatestSeconds = 6311347200.0;

Date requireDate(const Json& object, const char* key) {
    const double seconds = json::requireNumber(object, key); // finite
    if (seconds < kEarliestSeconds || seconds >= kLatestSeconds)
        throw JsonDecodeError(std::string(key) + ": date out of range");
    return dates::fromSecondsSince2001(seconds);
}

// An event's day: written as midnight UTC of its date, or by earlier versions as the local
// midnight of their zone; either reads as its date.
Date requireDay(const Json& object, const char* key) { return dates::storedCalendarDay(requireDate(object, key)); }

} // namespace

Json LibrarySidecar::Event::toJson() const {
    Json out = Json::object();
    out["colorHex"] = colorHex;
    out["endDate"] = dates::toSecondsSince2001(endDate);
    out["name"] = name;
    out["startDate"] = dates::toSecondsSince2001(startDate);
    return out;
}

LibrarySidecar::Event LibrarySidecar::Event::fromJson(const Json& object) {
    json::requireObject(object, "event");
    Event e;
    e.colorHex = json::requireString(object, "colorHex");
    e.endDate = requireDay(object, "endDate");
    e.name = json::requireString(object, "name");
    e.startDate = requireDay(object, "startDate");
    return e;
}

std::filesystem::path LibrarySidecar::url(const std::filesystem::path& libraryRoot) {
    return libraryRoot / relativePath;
}

Json LibrarySidecar::toJson() const {
    Json list = Json::array();
    for (const auto& e : events) list.push_back(e.toJson());
    Json out = Json::object();
    out["customProfiles"] = vesk::toJson(customProfiles);
    out["events"] = std::move(list);
    if (libraryId) out["libraryId"] = libraryId->toString();
    out["libraryName"] = libraryName;
    out["pathTemplate"] = pathTemplate.toJson();
    out["schemaVersion"] = schemaVersion;
    if (yearRange) out["yearRange"] = yearRange->toJson();
    return out;
}

LibrarySidecar LibrarySidecar::fromJson(const Json& object) {
    json::requireObject(object, "library sidecar");
    LibrarySidecar s;
    if (const Json* profiles = json::optionalKey(object, "customProfiles"))
        s.customProfiles = cameraProfilesFromJson(*profiles);
    if (const Json* list = json::optionalKey(object, "events")) {
        for (const auto& e : json::requireArray(*list, "events")) s.events.push_back(Event::fromJson(e));
    }
    s.libraryName = json::optionalString(object, "libraryName").value_or("");
    if (const auto id = json::optionalString(object, "libraryId")) s.libraryId = Uuid::parse(*id);
    if (const Json* layout = json::optionalKey(object, "pathTemplate")) s.pathTemplate = PathTemplate::fromJson(*layout);
    s.schemaVersion = json::optionalInt(object, "schemaVersion").value_or(currentSchema);
    if (const Json* range = json::optionalKey(object, "yearRange")) s.yearRange = YearRange::fromJson(*range);
    return s;
}

namespace {

// A FUSE FAT driver busy with other reads now and then answers one read with other bytes (or
// none): a sidecar that is there but fails to read or decode is read again before it counts as
// unreadable, so such a read never has its layout or events replaced, nor the file set aside.
// Each read again waits a little longer first, so that it does not meet the same other reader.
constexpr int kReads = 3;

void pauseBeforeReading(int attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10 * attempt));
}

// The sidecar's folder, when it is a folder of its own: a symbolic link there is never followed.
bool folderIsALink(const std::filesystem::path& file) {
    struct stat st {};
    return ::lstat(file.parent_path().c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The sidecar at file, decoded. None when it is missing; throws when it is there but cannot be
// read (a symbolic link included), is too large or cannot be decoded.
std::optional<LibrarySidecar> decodeFile(const std::filesystem::path& file) {
    if (folderIsALink(file)) throw std::system_error(ELOOP, std::generic_category(), "open " + file.string());
    auto bytes = files::readWhole(file, LibrarySidecar::maxFileBytes, files::Links::refuse);
    if (!bytes) return std::nullopt;
    return LibrarySidecar::fromJson(json::parse(*bytes));
}

} // namespace

std::optional<LibrarySidecar> LibrarySidecar::read(const std::filesystem::path& libraryRoot, const Clock&) {
    for (int attempt = 1;; ++attempt) {
        try {
            return decodeFile(url(libraryRoot));
        } catch (const std::exception&) {
            if (attempt == kReads) return std::nullopt;
        }
        pauseBeforeReading(attempt);
    }
}

bool LibrarySidecar::write(const std::filesystem::path& libraryRoot, const Clock& clock) const {
    // The root must already be a folder: an unmounted drive's mount point must not grow folders
    // on the system disk.
    const auto root = fs::stat(libraryRoot, /*followLinks=*/true);
    if (!root || !root->isDirectory)
        throw std::system_error(root ? ENOTDIR : ENOENT, std::generic_category(),
                                "Cannot write to destination: " + libraryRoot.string());
    const auto file = url(libraryRoot);
    const auto folder = file.parent_path();
    const std::string text = json::dumpPretty(toJson());
    // A drive that takes no writes of ours keeps its sidecar as it is: a write that would change
    // it is refused.
    if (WriteRefusal::of(libraryRoot)) {
        std::optional<std::string> bytes;
        try {
            if (!folderIsALink(file)) bytes = files::readWhole(file, maxFileBytes, files::Links::refuse);
        } catch (const std::exception&) {
        }
        if (bytes && *bytes == text) return false;
        WriteRefusal::check(libraryRoot);
    }
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
        throw std::system_error(errno, std::generic_category(), "create folder " + folder.string());
    if (folderIsALink(file)) throw std::system_error(ELOOP, std::generic_category(), "create folder " + folder.string());
    // A file this save would replace that cannot be read or decoded is kept aside first (once for
    // the same content), so the user's file survives; a link is moved aside as it is. A file that
    // already holds these bytes stays untouched: nothing is written to the drive.
    for (int attempt = 1;; ++attempt) {
        try {
            const auto bytes = files::readWhole(file, maxFileBytes, files::Links::refuse);
            if (bytes && *bytes == text) return false;
            if (bytes) fromJson(json::parse(*bytes));
            break;
        } catch (const std::exception&) {
            if (attempt < kReads) {
                pauseBeforeReading(attempt);
                continue;
            }
            files::keepUnreadableAside(file, clock.now(), files::Links::refuse);
            break;
        }
    }
    files::writeAtomically(file, text, /*createFolder=*/false, files::Links::refuse);
    return true;
}

} // namespace vesk
