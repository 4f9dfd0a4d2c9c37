// Strict standard Base64 of the bookmark files.
#include "core/base/Base64.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {
Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }
} // namespace

TEST(Base64, EncodesStandardFormWithPaddingAndDecodesBack) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, coded] : vectors) {
        EXPECT_EQ(base64::encode(bytesOf(plain)), coded);
        EXPECT_EQ(base64::decode(coded), bytesOf(plain)) << coded;
    }
    Bytes all;
    // All 256 byte values, in descending order, make sure every byte round-trips and the output
    // uses only the standard alphabet with no line breaks.
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(255 - i));
    const auto text = base64::encode(all);
    EXPECT_EQ(text.find_first_of("-_\n\r "), std::string::npos);
    EXPECT_EQ(base64::decode(text), all);
}

TEST(Base64, RefusesAnythingButStrictStandardText) {
    // The rejected inputs have missing or extra padding, whitespace, padding in the middle,
    // URL-safe characters or a non-ASCII byte; decode must give an empty result for each.
    for (const char* bad : {"Zg", "Zg=", "Zm9v\n", "Zm9v\r\nYmFy", "Zm 9v", " Zm9v", "Zg==Zg==", "=Zg=", "Z===",
                            "Zg=A", "Zm-_", "Zm9v====", "Zm9\x80"})
        EXPECT_FALSE(base64::decode(bad)) << bad;
}
