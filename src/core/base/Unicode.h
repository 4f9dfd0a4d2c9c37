#pragma once
// Unicode facts the core needs, from ICU: code-point iteration over UTF-8, letter tests,
// full upper-casing, numeric values and the control/format categories.

#include <optional>
#include <string>
#include <string_view>

namespace vesk::unicode {

// Decodes UTF-8; invalid sequences become U+FFFD.
std::u32string decodeUtf8(std::string_view utf8);
std::string encodeUtf8(std::u32string_view text);
std::string encodeUtf8(char32_t codePoint);

bool isLetter(char32_t c);      // general category L (Lu, Ll, Lt, Lm, Lo)
bool isAlphabetic(char32_t c);  // the Alphabetic property (letters, letter numbers, some marks)
bool isControlOrFormat(char32_t c); // general category Cc or Cf
// Full upper-casing with the root locale ("ß" -> "SS").
std::string toUpper(std::string_view utf8);
// Full lower-casing with the root locale.
std::string toLower(std::string_view utf8);
// ASCII letters lower-cased, every other byte as it stands: for texts that are ASCII where they
// matter (media extensions), at a fraction of the cost of full lower-casing.
std::string toLowerAscii(std::string_view text);
// Canonical composition (NFC), so canonically equivalent texts compare equal byte for byte.
std::string toNfc(std::string_view utf8);
// The longest start of text that fits maxBytes without cutting a UTF-8 sequence in two.
std::string_view truncatedUtf8(std::string_view text, std::size_t maxBytes);
// True when the bytes are well-formed UTF-8 (file names on Linux need not be).
bool isValidUtf8(std::string_view bytes);
// The Unicode numeric value of a code point ("7" -> 7, "½" -> 0.5, "Ⅻ" -> 12), none when it has none.
std::optional<double> numericValue(char32_t c);

} // namespace vesk::unicode
