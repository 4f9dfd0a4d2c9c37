#pragma once
// JSON conventions of every store: strict typed reads (a wrong JSON type fails the whole
// document; no lax 2019.0 -> int or true -> int), null counts as missing for optional keys,
// unknown keys are ignored. Settings-like files are written pretty with sorted keys, logs compact;
// invalid UTF-8 in strings is replaced on output, never thrown on.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

using Json = nlohmann::json; // std::map-backed objects: keys come out sorted

class JsonDecodeError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace json {

// Parse a whole document; syntax errors become JsonDecodeError.
Json parse(std::string_view text);

std::string dumpPretty(const Json& value); // 2-space indent, sorted keys, trailing newline omitted
std::string dumpCompact(const Json& value);

// Replace invalid UTF-8 sequences by U+FFFD.
std::string sanitizeUtf8(std::string_view bytes);

const Json& requireObject(const Json& value, std::string_view what = "value");
const Json& requireArray(const Json& value, std::string_view what = "value");

// Required keys: missing, null or wrongly typed -> JsonDecodeError.
std::string requireString(const Json& object, const char* key);
std::int64_t requireInt(const Json& object, const char* key);
double requireNumber(const Json& object, const char* key); // integer or floating, never bool
bool requireBool(const Json& object, const char* key);
const Json& requireKey(const Json& object, const char* key);

// Optional keys: missing or null -> none; present with a wrong type -> JsonDecodeError.
std::optional<std::string> optionalString(const Json& object, const char* key);
std::optional<std::int64_t> optionalInt(const Json& object, const char* key);
std::optional<double> optionalNumber(const Json& object, const char* key);
std::optional<bool> optionalBool(const Json& object, const char* key);
const Json* optionalKey(const Json& object, const char* key); // nullptr when missing or null

// An optional array of strings: missing or null -> empty; any non-string element fails.
std::vector<std::string> stringArray(const Json& object, const char* key);

// Element conversions for arrays.
std::string asString(const Json& value, std::string_view what = "value");
std::int64_t asInt(const Json& value, std::string_view what = "value");
double asNumber(const Json& value, std::string_view what = "value");

} // namespace json
} // namespace vesk
