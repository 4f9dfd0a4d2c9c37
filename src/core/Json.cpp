/*
 * Decoding helpers around the Json type. parse turns library errors into JsonDecodeError, and the
 * require and optional readers check a value's type and throw JsonDecodeError with a "what:
 * problem" message, so a caller catches one exception type for any malformed input. Readers given
 * an object and a key go through find, which checks the object first and treats a missing key and
 * a null value alike: the require forms then fail with "missing" and the optional forms give none.
 * sanitizeUtf8 stands apart and repairs raw bytes so they can go into a string value.
 */
#include "core/Json.h"

#include <cmath>

namespace vesk::json {
namespace {

// Marked noreturn so that callers such as asInt need no return statement after their last call to
// it.
[[noreturn]] void fail(std::string_view what, std::string_view problem) {
    throw JsonDecodeError(std::string(what) + ": " + std::string(problem));
}

const Json* find(const Json& object, const char* key) {
    requireObject(object);
    auto it = object.find(key);
    // A key holding null counts as absent, so {"a": null} gives "a: missing" from requireKey and
    // none from optionalString.
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

} // namespace

Json parse(std::string_view text) {
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        throw JsonDecodeError(e.what());
    }
}

std::string dumpPretty(const Json& value) {
    // Indents by two spaces. The false keeps non-ASCII characters as UTF-8 instead of escaping
    // them, and replace writes invalid UTF-8 inside strings as a replacement character instead of
    // throwing during the dump.
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string dumpCompact(const Json& value) {
    // An indent of -1 gives a single line with no added whitespace.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string sanitizeUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        std::size_t len = 0;
        char32_t cp = 0;
        // The lead byte's top bits give the sequence length. A stray continuation byte (10xxxxxx)
        // or a byte of 0xF8 or above leaves len at 0 and is rejected.
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        }
        // A sequence cut short by the end of the input is rejected as well.
        bool ok = len > 0 && i + len <= n;
        for (std::size_t k = 1; ok && k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if (ok) {
            // Reject overlong forms, surrogates and values beyond U+10FFFF.
            if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
                (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
                ok = false;
        }
        if (ok) {
            out.append(bytes.substr(i, len));
            i += len;
        } else {
            // Only the first byte is replaced and skipped, and the bytes after it are examined
            // afresh. Example: the overlong C0 80 decodes to 0, which is below 0x80, so C0 becomes
            // one replacement; the lone 80 then has no valid lead and becomes a second one.
            out.append("\xEF\xBF\xBD");
            ++i;
        }
    }
    return out;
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
    if (!v) fail(key, "missing");
    return *v;
}

std::string asString(const Json& value, std::string_view what) {
    if (!value.is_string()) fail(what, "expected a string");
    return value.get<std::string>();
}

std::int64_t asInt(const Json& value, std::string_view what) {
    // A float such as 1.0 is not an integer here and fails.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    // An unsigned value above INT64_MAX fails instead of wrapping to a negative number.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) fail(what, "integer out of range");
        return static_cast<std::int64_t>(u);
    }
    fail(what, "expected an integer");
}

double asNumber(const Json& value, std::string_view what) {
    if (!value.is_number()) fail(what, "expected a number");
    const double d = value.get<double>();
    // Rejects NaN and infinity, which a value built in code can hold.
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
    // A missing or null key gives an empty vector rather than an error.
    if (!v) return out;
    requireArray(*v, key);
    out.reserve(v->size());
    // Every element must be a string, and a failing element is reported under the array's key.
    for (const auto& e : *v) out.push_back(asString(e, key));
    return out;
}

} // namespace vesk::json
