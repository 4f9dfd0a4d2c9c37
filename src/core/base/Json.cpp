/*
 * Wraps nlohmann::json in strict typed reads that turn every failure into a JsonDecodeError with a
 * "what: problem" message. Key lookups go through find, which requires an object and treats a null
 * value as absent. The required readers fail on absence and the optional readers return none. Both
 * then pass the value to the as* converters, which reject any other JSON type.
 */
#include "core/base/Json.h"

#include "core/base/Unicode.h"

#include <cmath>

namespace vesk::json {
namespace {

[[noreturn]] void fail(std::string_view what, std::string_view problem) {
    throw JsonDecodeError(std::string(what) + ": " + std::string(problem));
}

// A non-object fails as "value: expected an object" before any key is looked at.
const Json* find(const Json& object, const char* key) {
    requireObject(object);
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

} // namespace

Json parse(std::string_view text) {
    try {
        // Any library exception is rethrown with the library's own message.
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        throw JsonDecodeError(e.what());
    }
}

std::string dumpPretty(const Json& value) {
    // The replace handler writes invalid UTF-8 in strings as U+FFFD instead of throwing.
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string dumpCompact(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string sanitizeUtf8(std::string_view bytes) {
    // Valid input is returned as it is. Only invalid input pays for the decode and re-encode,
    // which turns each bad byte into U+FFFD.
    if (unicode::isValidUtf8(bytes)) return std::string(bytes);
    return unicode::encodeUtf8(unicode::decodeUtf8(bytes));
}

const Json& requireObject(const Json& value, std::string_view what) {
    if (!value.is_object()) fail(what, "expected an object");
    return value;
}

const Json& requireArray(const Json& value, std::string_view what) {
    if (!value.is_array()) fail(what, "expected an array");
    return value;
}

const Json& requireKey(const Json& object, const char* key) {
    const Json* v = find(object, key);
    // The key names the failure, as in "name: missing", and a null value reads the same as an
    // absent one.
    if (!v) fail(key, "missing");
    return *v;
}

std::string asString(const Json& value, std::string_view what) {
    if (!value.is_string()) fail(what, "expected a string");
    return value.get<std::string>();
}

std::int64_t asInt(const Json& value, std::string_view what) {
    // Floating values such as 2019.0, and booleans, match neither branch and fail.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    // The library stores non-negative integers parsed from text as unsigned, so they arrive here:
    // 9223372036854775807 is returned and 9223372036854775808 fails.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) fail(what, "integer out of range");
        return static_cast<std::int64_t>(u);
    }
    fail(what, "expected an integer");
}

double asNumber(const Json& value, std::string_view what) {
    // Both integer and floating values pass; booleans are not numbers to the library, so true
    // fails.
    if (!value.is_number()) fail(what, "expected a number");
    const double d = value.get<double>();
    // NaN and the infinities fail, so callers only ever see finite numbers.
    if (!std::isfinite(d)) fail(what, "expected a finite number");
    return d;
}

std::string requireString(const Json& object, const char* key) { return asString(requireKey(object, key), key); }
std::int64_t requireInt(const Json& object, const char* key) { return asInt(requireKey(object, key), key); }
double requireNumber(const Json& object, const char* key) { return asNumber(requireKey(object, key), key); }

bool requireBool(const Json& object, const char* key) {
    const Json& v = requireKey(object, key);
    if (!v.is_boolean()) fail(key, "expected a boolean");
    return v.get<bool>();
}

const Json* optionalKey(const Json& object, const char* key) { return find(object, key); }

std::optional<std::string> optionalString(const Json& object, const char* key) {
    const Json* v = find(object, key);
    if (!v) return std::nullopt;
    return asString(*v, key);
}

std::optional<std::int64_t> optionalInt(const Json& object, const char* key) {
    const Json* v = find(object, key);
    if (!v) return std::nullopt;
    return asInt(*v, key);
}

std::optional<double> optionalNumber(const Json& object, const char* key) {
    const Json* v = find(object, key);
    if (!v) return std::nullopt;
    return asNumber(*v, key);
}

std::optional<bool> optionalBool(const Json& object, const char* key) {
    const Json* v = find(object, key);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) fail(key, "expected a boolean");
    return v->get<bool>();
}

std::vector<std::string> stringArray(const Json& object, const char* key) {
    const Json* v = find(object, key);
    std::vector<std::string> out;
    if (!v) return out;
    requireArray(*v, key);
    out.reserve(v->size());
    // Each element is converted under the array's key, so one bad element fails as "key: expected
    // a string" and rejects the whole array.
    for (const auto& e : *v) out.push_back(asString(e, key));
    return out;
}

} // namespace vesk::json
