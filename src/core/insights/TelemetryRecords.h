#pragma once
// Records of the opt-in usage statistics: the event with its properties and kind, the consent
// settings with the install identifier, and the buckets that make counts, durations, media mixes
// and destination folders coarse before they become properties.

#include "core/base/Date.h"
#include "core/base/Json.h"
#include "core/records/MediaType.h"
#include "core/base/Uuid.h"
#include "core/platform/VolumeLister.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

enum class TelemetryKind { info, error };
std::string toString(TelemetryKind kind); // "info", "error"
std::optional<TelemetryKind> telemetryKindFromString(std::string_view text);

struct TelemetryProperty {
    std::string key;
    std::string value;

    TelemetryProperty(std::string key, std::string value) : key(std::move(key)), value(std::move(value)) {}
    Json toJson() const;
    static TelemetryProperty fromJson(const Json& value); // throws JsonDecodeError
    friend bool operator==(const TelemetryProperty&, const TelemetryProperty&) = default;
};

struct TelemetryEvent {
    Uuid id;
    std::string name;
    TelemetryKind kind = TelemetryKind::info;
    Date timestamp;
    std::vector<TelemetryProperty> properties;

    // "key:value" per property ("key" alone when the value is empty), joined with " · ".
    std::string summary() const;
    // The properties as parameters; a later property replaces an earlier one of the same key.
    std::map<std::string, std::string> payload() const;

    // {"id", "name", "kind", "timestamp" (seconds since 2001), "properties"}; all required.
    Json toJson() const;
    static TelemetryEvent fromJson(const Json& value); // throws JsonDecodeError
    friend bool operator==(const TelemetryEvent&, const TelemetryEvent&) = default;
};

struct TelemetrySettings {
    enum class Consent { undecided, granted, denied };

    Consent consent = Consent::undecided;
    std::string installID; // upper-case UUID text, made once per installation

    bool isEnabled() const { return consent == Consent::granted; }
    bool isDecided() const { return consent != Consent::undecided; }

    // Undecided, with a new identifier.
    static TelemetrySettings fresh();

    // {"consent", "installID"}. Reading: a missing or null consent is undecided, a missing or null
    // identifier is made anew; a wrong type or an unknown consent text throws JsonDecodeError.
    Json toJson() const;
    static TelemetrySettings fromJson(const Json& value);
    friend bool operator==(const TelemetrySettings&, const TelemetrySettings&) = default;
};
std::string toString(TelemetrySettings::Consent consent); // "undecided", "granted", "denied"
std::optional<TelemetrySettings::Consent> consentFromString(std::string_view text);

// Reads the kind of volume that holds a folder; none when it cannot be read.
using VolumeKindReader = std::function<std::optional<VolumeLister::VolumeKind>(const std::filesystem::path&)>;

struct TelemetryBucket {
    // "0", "1–10", "11–100", "100–1k", "1k–5k", "5k–20k", "20k–100k", "100k+" (bounds inclusive).
    static std::string fileCount(std::int64_t count);
    // Whole seconds, halves away from zero, negative as 0: "61s".
    static std::string durationSeconds(double seconds);
    // "raw+jpeg", "raw", "jpeg", each optionally "+video", or "video"; "other" when none applies.
    static std::string mediaMix(const std::set<MediaType>& types);
    // "internal", "network" or "external" for the volume of one folder.
    static std::string destinationType(const std::filesystem::path& folder);
    static std::string destinationType(const std::filesystem::path& folder, const VolumeKindReader& read);
    // The one label all folders share, otherwise (also for no folder) "mixed".
    static std::string destinationType(const std::vector<std::filesystem::path>& folders);
    static std::string destinationType(const std::vector<std::filesystem::path>& folders, const VolumeKindReader& read);
};

} // namespace vesk
