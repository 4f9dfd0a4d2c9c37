/*
 * Reads and writes library records and year spans as JSON, and asks the file system whether a
 * library's folder is there and how much room its volume has.
 */
#include "core/records/Destination.h"

#include "core/platform/FileSystem.h"

namespace vesk {

Json YearRange::toJson() const { return Json::array({first, last}); }

YearRange YearRange::fromJson(const Json& value) {
    json::requireArray(value, "yearRange");
    // Exactly two elements: [2020, 2020] is a valid one-year span, while [2020] or three elements
    // throw.
    if (value.size() != 2) throw JsonDecodeError("yearRange: expected two integers");
    YearRange range{json::asInt(value[0], "yearRange"), json::asInt(value[1], "yearRange")};
    if (range.first > range.last) throw JsonDecodeError("yearRange: first year after last year");
    return range;
}

bool Destination::isAvailable() const {
    const auto facts = fs::stat(path, /*followLinks=*/true);
    return facts && facts->isDirectory;
}

std::int64_t Destination::availableBytes() const { return fs::availableBytes(path); }

Json Destination::toJson() const {
    Json out = Json::object();
    out["id"] = id.toString();
    out["name"] = name;
    out["path"] = path;
    if (yearRange) out["yearRange"] = yearRange->toJson();
    return out;
}

Destination Destination::fromJson(const Json& object) {
    json::requireObject(object, "destination");
    Destination d;
    const auto idText = json::requireString(object, "id");
    const auto id = Uuid::parse(idText);
    // An id that is a string but no UUID is rejected here instead of being left as a default Uuid.
    if (!id) throw JsonDecodeError("id: not a UUID");
    d.id = *id;
    d.name = json::requireString(object, "name");
    d.path = json::requireString(object, "path");
    // A present yearRange is decoded strictly, so a reversed span fails the whole destination.
    if (const Json* range = json::optionalKey(object, "yearRange")) d.yearRange = YearRange::fromJson(*range);
    return d;
}

} // namespace vesk
