/*
 * Converts the telemetry records to and from JSON and turns raw figures into the coarse labels
 * used as property values. Decoding throws JsonDecodeError on a missing field, a wrong type, a
 * malformed UUID or an unknown enum text. Enum texts round-trip through the toString and
 * FromString pairs, and event times are stored as seconds since 2001. Each bucket function except
 * destinationType is a pure mapping; destinationType asks a volume reader, which the overloads
 * without one bind to VolumeLister::volumeKind.
 */
#include "core/insights/TelemetryRecords.h"

#include <cmath>
#include <limits>

namespace vesk {

// Any kind other than error maps to "info".
std::string toString(TelemetryKind kind) { return kind == TelemetryKind::error ? "error" : "info"; }

std::optional<TelemetryKind> telemetryKindFromString(std::string_view text) {
    if (text == "info") return TelemetryKind::info;
    if (text == "error") return TelemetryKind::error;
    return std::nullopt;
}

Json TelemetryProperty::toJson() const { return Json{{"key", key}, {"value", value}}; }

// Both fields are required strings; a missing value throws rather than becoming empty.
TelemetryProperty TelemetryProperty::fromJson(const Json& value) {
    json::requireObject(value, "property");
    return {json::requireString(value, "key"), json::requireString(value, "value")};
}

std::string TelemetryEvent::summary() const {
    std::string out;
    for (const auto& p : properties) {
        if (!out.empty()) out += " \xC2\xB7 "; // " · "
        out += p.key;
        // Keys "cancelled" with an empty value and "drives" with "2" give "cancelled", the
        // separator, then "drives:2".
        if (!p.value.empty()) out += ":" + p.value;
    }
    return out;
}

std::map<std::string, std::string> TelemetryEvent::payload() const {
    std::map<std::string, std::string> out;
    // The map also orders the keys alphabetically, not in property order.
    for (const auto& p : properties) out[p.key] = p.value;
    return out;
}

Json TelemetryEvent::toJson() const {
    Json props = Json::array();
    for (const auto& p : properties) props.push_back(p.toJson());
    return Json{{"id", id.toString()},
                {"name", name},
                {"kind", toString(kind)},
                {"timestamp", dates::toSecondsSince2001(timestamp)},
                {"properties", std::move(props)}};
}

TelemetryEvent TelemetryEvent::fromJson(const Json& value) {
    json::requireObject(value, "event");
    TelemetryEvent e;
    const auto id = Uuid::parse(json::requireString(value, "id"));
    // Uuid::parse reports bad text as none, which becomes a decode error here.
    if (!id) throw JsonDecodeError("id: not a UUID");
    e.id = *id;
    e.name = json::requireString(value, "name");
    const auto kind = telemetryKindFromString(json::requireString(value, "kind"));
    if (!kind) throw JsonDecodeError("kind: unknown value");
    e.kind = *kind;
    e.timestamp = dates::fromSecondsSince2001(json::requireNumber(value, "timestamp"));
    // The properties array must be present, even when empty.
    for (const Json& p : json::requireArray(json::requireKey(value, "properties"), "properties"))
        e.properties.push_back(TelemetryProperty::fromJson(p));
    return e;
}

std::string toString(TelemetrySettings::Consent consent) {
    switch (consent) {
    case TelemetrySettings::Consent::granted: return "granted";
    case TelemetrySettings::Consent::denied: return "denied";
    // Undecided breaks out to the return below, so the function also returns a value for an
    // out-of-range enum value.
    case TelemetrySettings::Consent::undecided: break;
    }
    return "undecided";
}

std::optional<TelemetrySettings::Consent> consentFromString(std::string_view text) {
    using C = TelemetrySettings::Consent;
    if (text == "undecided") return C::undecided;
    if (text == "granted") return C::granted;
    if (text == "denied") return C::denied;
    return std::nullopt;
}

TelemetrySettings TelemetrySettings::fresh() { return {Consent::undecided, Uuid::random().toString()}; }

Json TelemetrySettings::toJson() const { return Json{{"consent", toString(consent)}, {"installID", installID}}; }

TelemetrySettings TelemetrySettings::fromJson(const Json& value) {
    json::requireObject(value, "telemetry settings");
    // Starting from fresh() supplies the defaults: an absent consent stays undecided and an absent
    // identifier keeps the newly made one.
    TelemetrySettings s = fresh();
    if (const auto text = json::optionalString(value, "consent")) {
        const auto consent = consentFromString(*text);
        if (!consent) throw JsonDecodeError("consent: unknown value");
        s.consent = *consent;
    }
    if (auto id = json::optionalString(value, "installID")) s.installID = std::move(*id);
    return s;
}

std::string TelemetryBucket::fileCount(std::int64_t count) {
    // Zero and negative counts both give "0". Upper bounds are inclusive: 10 falls in the first
    // bucket and 11 in the second.
    if (count < 1) return "0";
    // Each literal is split after the escapes because a hex escape would otherwise take in the
    // following digits "10" as part of itself.
    if (count <= 10) return "1\xE2\x80\x93" "10";
    if (count <= 100) return "11\xE2\x80\x93" "100";
    if (count <= 1000) return "100\xE2\x80\x93" "1k";
    if (count <= 5000) return "1k\xE2\x80\x93" "5k";
    if (count <= 20000) return "5k\xE2\x80\x93" "20k";
    if (count <= 100000) return "20k\xE2\x80\x93" "100k";
    return "100k+";
}

std::string TelemetryBucket::durationSeconds(double seconds) {
    // 2.5 becomes 3 and 61.4 becomes 61.
    const double rounded = std::round(seconds); // halves away from zero
    std::int64_t whole = 0;
    // The int64 maximum is about 9.223e18, so anything at or above 9.2e18, infinity included, is
    // clamped rather than cast out of range. NaN fails both tests, and negatives, including -0.4
    // rounded to -0, fail the second, so both stay 0.
    if (rounded >= 9.2e18) whole = std::numeric_limits<std::int64_t>::max();
    else if (rounded > 0) whole = static_cast<std::int64_t>(rounded); // NaN and negatives stay 0
    return std::to_string(whole) + "s";
}

std::string TelemetryBucket::mediaMix(const std::set<MediaType>& types) {
    std::string label;
    const bool raw = types.contains(MediaType::rawPhoto), photo = types.contains(MediaType::photo);
    // A set of rawPhoto and video gives "raw+video", video alone gives "video", and an empty set
    // or one with none of these types gives "other".
    if (raw) label = photo ? "raw+jpeg" : "raw";
    else if (photo) label = "jpeg";
    if (types.contains(MediaType::video)) label += label.empty() ? "video" : "+video";
    return label.empty() ? "other" : label;
}

std::string TelemetryBucket::destinationType(const std::filesystem::path& folder) {
    return destinationType(folder, [](const std::filesystem::path& f) { return VolumeLister::volumeKind(f); });
}

std::string TelemetryBucket::destinationType(const std::filesystem::path& folder, const VolumeKindReader& read) {
    const auto facts = read(folder).value_or(VolumeLister::VolumeKind{});
    // Internal is checked first, so an internal volume is never reported as network; a volume
    // reported neither internal nor non-local counts as external.
    if (facts.isInternal == true) return "internal";
    if (facts.isLocal == false) return "network";
    return "external";
}

std::string TelemetryBucket::destinationType(const std::vector<std::filesystem::path>& folders) {
    return destinationType(folders, [](const std::filesystem::path& f) { return VolumeLister::volumeKind(f); });
}

std::string TelemetryBucket::destinationType(const std::vector<std::filesystem::path>& folders,
                                             const VolumeKindReader& read) {
    std::set<std::string> labels;
    for (const auto& f : folders) labels.insert(destinationType(f, read));
    // Duplicates collapse in the set, so three external folders give "external"; no folders, or
    // two different labels, give "mixed".
    return labels.size() == 1 ? *labels.begin() : "mixed";
}

} // namespace vesk
