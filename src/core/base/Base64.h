#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks): the form bytes take in our
// JSON files. Decoding is strict: anything else (whitespace, URL-safe letters, missing or
// misplaced padding) is refused rather than skipped.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

using Bytes = std::vector<std::uint8_t>;

namespace base64 {

std::string encode(const Bytes& bytes);
// None when text is not strict standard Base64.
std::optional<Bytes> decode(std::string_view text);

} // namespace base64
} // namespace vesk
