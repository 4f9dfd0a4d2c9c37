/*
 * Records where a chosen folder lives so it can be found again after a remount. make canonicalises
 * the folder and, when VolumeIdentity knows its volume, keeps the volume's UUID, the path inside
 * it, its mount point and its drive facts; resolve looks that volume up by UUID, or falls back to
 * the recorded path when there is none. isOnRecordedVolume and withDriveFacts check a folder
 * against the recorded volume and refresh its facts. toBytes writes a compact JSON object tagged
 * with a kind, and fromBytes reads that back, or a bare absolute path, and rejects anything else.
 */
#include "core/store/FolderBookmark.h"

#include "core/base/Json.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include <dirent.h>

namespace vesk {
namespace {

namespace stdfs = std::filesystem;

// Tags the JSON so that fromBytes refuses objects of any other kind.
constexpr const char* kKind = "vesk.folderBookmark";

bool isDirectory(const stdfs::path& folder) {
    std::error_code ec;
    // The error_code overload: a folder that cannot be examined reads as not a directory instead
    // of throwing.
    return stdfs::is_directory(folder, ec);
}

bool sameUuid(std::string_view a, std::string_view b) {
    // UUIDs compare case-insensitively, byte by byte: "ab-CD" equals "AB-cd"; strings of different
    // lengths never match.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

} // namespace

std::optional<FolderBookmark> FolderBookmark::make(const stdfs::path& folder, const VolumeIdentity& volumes) {
    std::error_code ec;
    // Resolves symbolic links and dot parts; a missing folder sets ec and gives no bookmark.
    const stdfs::path path = stdfs::canonical(folder, ec);
    if (ec || !isDirectory(path)) return std::nullopt;
    FolderBookmark mark;
    mark.path = path;
    if (const auto volume = volumes.volumeOf(path)) {
        mark.volumeUUID = volume->uuid;
        mark.pathInVolume = volume->pathInVolume;
        mark.mountPoint = volume->mountPoint;
        mark.drive = volume->driveFacts();
    } else {
        // No known volume: an empty UUID, the path from "/" as the in-volume path (/home/u/Pics
        // gives home/u/Pics) and "/" as mount point, so resolve goes by the recorded path.
        mark.pathInVolume = path.relative_path();
        mark.mountPoint = "/";
    }
    return mark;
}

std::optional<FolderBookmark::Resolution> FolderBookmark::resolve(const VolumeIdentity& volumes) const {
    stdfs::path folder = path;
    if (!volumeUUID.empty()) {
        const auto now = volumes.locate(volumeUUID, pathInVolume);
        // With a UUID only the volume's current place counts: when it is not found, the old path
        // is not tried.
        if (!now) return std::nullopt;
        folder = *now;
    }
    if (!isDirectory(folder)) return std::nullopt;
    // Stale when the folder found differs from the recorded path once both are normalised, as when
    // the drive came back under another mount point.
    return Resolution{folder, folder.lexically_normal() != path.lexically_normal()};
}

bool FolderBookmark::startAccess(const stdfs::path& folder) {
    // Opening the directory and closing it at once only tests that it can be listed; nothing stays
    // open.
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    ::closedir(dir);
    return true;
}

bool FolderBookmark::isOnRecordedVolume(const stdfs::path& folder, const VolumeIdentity& volumes) const {
    if (!isDirectory(folder)) return false;
    const auto volume = volumes.volumeOf(folder);
    if (!volume) return false;
    if (!volumeUUID.empty()) return sameUuid(volume->uuid, volumeUUID);
    // Without a recorded UUID, the folder's volume must lack one too and sit at the recorded mount
    // point.
    return volume->uuid.empty() && volume->mountPoint == mountPoint;
}

std::optional<FolderBookmark> FolderBookmark::withDriveFacts(const stdfs::path& folder,
                                                             const VolumeIdentity& volumes) const {
    if (!isOnRecordedVolume(folder, volumes)) return std::nullopt;
    const auto volume = volumes.volumeOf(folder);
    // Facts equal to those recorded give none, so a caller stores a new bookmark only when
    // something changed.
    if (!volume || drive == volume->driveFacts()) return std::nullopt;
    FolderBookmark updated = *this;
    updated.drive = volume->driveFacts();
    return updated;
}

Bytes FolderBookmark::toBytes() const {
    Json object = Json::object();
    object["kind"] = kKind;
    object["path"] = path.string();
    object["volumeUUID"] = volumeUUID;
    object["pathInVolume"] = pathInVolume.string();
    object["mountPoint"] = mountPoint.string();
    // The drive keys are written only when facts are known; without them fromBytes reads no facts.
    if (drive) {
        object["timeStepSeconds"] = drive->timeStepSeconds;
        object["stableInodes"] = drive->stableInodes;
        object["keepsFolderTimes"] = drive->keepsFolderTimes;
        object["timesFollowZone"] = drive->timesFollowZone;
    }
    const std::string text = json::dumpCompact(object);
    return Bytes(text.begin(), text.end());
}

std::optional<FolderBookmark> FolderBookmark::fromBytes(const Bytes& bytes) {
    const std::string text(bytes.begin(), bytes.end());
    // Bare path form: a leading '/', no NUL and valid UTF-8 (sanitising changes nothing). JSON
    // text starts with '{', so it never takes this branch.
    if (!text.empty() && text.front() == '/' && text.find('\0') == std::string::npos &&
        json::sanitizeUtf8(text) == text) {
        FolderBookmark mark;
        mark.path = stdfs::path(text).lexically_normal();
        mark.pathInVolume = mark.path.relative_path();
        mark.mountPoint = "/";
        return mark;
    }
    try {
        const Json object = json::parse(text);
        json::requireObject(object, "bookmark");
        if (json::requireString(object, "kind") != kKind) return std::nullopt;
        FolderBookmark mark;
        mark.path = json::requireString(object, "path");
        mark.volumeUUID = json::optionalString(object, "volumeUUID").value_or("");
        mark.pathInVolume = json::optionalString(object, "pathInVolume").value_or("");
        mark.mountPoint = json::optionalString(object, "mountPoint").value_or("/");
        // Facts are kept only with a time step of 1 to 60 seconds; outside that the bookmark has
        // none, and a missing flag takes its default.
        if (const auto step = json::optionalInt(object, "timeStepSeconds"); step && *step >= 1 && *step <= 60) {
            DriveFacts facts;
            facts.timeStepSeconds = static_cast<int>(*step);
            facts.stableInodes = json::optionalBool(object, "stableInodes").value_or(true);
            facts.keepsFolderTimes = json::optionalBool(object, "keepsFolderTimes").value_or(true);
            facts.timesFollowZone = json::optionalBool(object, "timesFollowZone").value_or(false);
            mark.drive = facts;
        }
        // A relative path or mount point, or an absolute in-volume path, gives no bookmark.
        if (!mark.path.is_absolute() || mark.pathInVolume.is_absolute() || !mark.mountPoint.is_absolute())
            return std::nullopt;
        // A path below the mount point never climbs out of it.
        for (const auto& part : mark.pathInVolume)
            if (part == "..") return std::nullopt;
        return mark;
    } catch (const std::exception&) {
        // Any exception from parsing or from a required key, such as a missing kind or path, gives
        // none rather than reaching the caller.
        return std::nullopt;
    }
}

} // namespace vesk
