/*
 * Converts between UTF-8 and code points by hand and leaves character properties, casing and
 * normalization to ICU. decodeUtf8 is strict: it rejects overlong forms, surrogates and values
 * past U+10FFFF. isValidUtf8 relies on that strictness through a decode and re-encode round trip.
 * The ICU functions take UTF-8 and return UTF-8, converting through icu::UnicodeString.
 */
#include "core/base/Unicode.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>

namespace vesk::unicode {

std::u32string decodeUtf8(std::string_view utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        std::size_t len = 0;
        char32_t cp = 0;
        // ASCII bytes stand for themselves. Other lead bytes set the sequence length and the
        // payload bits they carry; a stray continuation byte, or 0xF8 and above, leaves len at 0.
        if (c < 0x80) { out.push_back(c); ++i; continue; }
        if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
        // The sequence must fit in the rest of the input, and each following byte must be a
        // continuation byte (10xxxxxx).
        bool ok = len > 0 && i + len <= n;
        for (std::size_t k = 1; ok && k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Rejects overlong forms (C0 80 would give 0 in two bytes), UTF-16 surrogates and values
        // past U+10FFFF.
        if (ok && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
                   (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF))
            ok = false;
        if (ok) { out.push_back(cp); i += len; }
        else { out.push_back(0xFFFD); ++i; }
    }
    return out;
}

std::string_view truncatedUtf8(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // Steps back while the first dropped byte is a continuation byte, so the cut lands on the
    // start of a sequence. "é" (C3 A9) with maxBytes 1 keeps nothing. Reading text[keep] is in
    // range because text is longer than maxBytes.
    std::size_t keep = maxBytes;
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
    return text.substr(0, keep);
}

std::string encodeUtf8(char32_t cp) {
    std::string out;
    // Picks the shortest form by range. U+00E9 gives C3 A9: 0xC0 | (0xE9 >> 6), then 0x80 | (0xE9
    // & 0x3F).
    if (cp < 0x80) out.push_back(static_cast<char>(cp));
    else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    return out;
}

std::string encodeUtf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) out += encodeUtf8(c);
    return out;
}

bool isLetter(char32_t c) { return u_isalpha(static_cast<UChar32>(c)); }

bool isAlphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }

bool isControlOrFormat(char32_t c) {
    const auto cat = u_charType(static_cast<UChar32>(c));
    return cat == U_CONTROL_CHAR || cat == U_FORMAT_CHAR;
}

std::string toUpper(std::string_view utf8) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    // The root locale keeps the result the same whatever the process locale is.
    s.toUpper(icu::Locale::getRoot());
    std::string out;
    s.toUTF8String(out);
    return out;
}

std::string toLower(std::string_view utf8) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    s.toLower(icu::Locale::getRoot());
    std::string out;
    s.toUTF8String(out);
    return out;
}

std::string toLowerAscii(std::string_view text) {
    // Every byte of a multi-byte sequence is 0x80 or above, so none of them is touched.
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string toNfc(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(utf8);
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    // The quick check returns text that is already NFC without converting it back. On any ICU
    // failure the input is returned unchanged.
    if (nfc->isNormalized(s, status) && U_SUCCESS(status)) return std::string(utf8);
    // The reset is needed because ICU calls do nothing when given a status that already failed.
    status = U_ZERO_ERROR;
    icu::UnicodeString normalized = nfc->normalize(s, status);
    if (U_FAILURE(status)) return std::string(utf8);
    std::string out;
    normalized.toUTF8String(out);
    return out;
}

bool isValidUtf8(std::string_view bytes) {
    // Invalid sequences decode to U+FFFD, so only well-formed text survives the round trip.
    return encodeUtf8(decodeUtf8(bytes)) == bytes;
}

std::optional<double> numericValue(char32_t c) {
    const double v = u_getNumericValue(static_cast<UChar32>(c));
    if (v == U_NO_NUMERIC_VALUE) return std::nullopt;
    return v;
}

} // namespace vesk::unicode
