/*
 * Formats byte counts and plain counts for display. formatFileSize steps through decimal units
 * from KB to EB, rounding to each unit's number of decimals, and moves up a unit when the rounded
 * value reaches 1000. formatCount groups digits in threes. Both take their separators from the ICU
 * locale's number symbols, with "." and "," as fallbacks.
 */
#include "core/base/FileSize.h"

#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>

#include <cmath>
#include <cstdio>

namespace vesk {
namespace {

// One of the ICU locale's number symbols, or fallback when it cannot be read.
std::string numberSymbol(std::string_view icuLocale, icu::DecimalFormatSymbols::ENumberFormatSymbol which,
                         const char* fallback) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icuLocale.empty() ? icu::Locale::getDefault()
                                                 : icu::Locale::createCanonical(std::string(icuLocale).c_str());
    icu::DecimalFormatSymbols symbols(locale, status);
    // A failed ICU lookup and an empty symbol both fall back, so the caller always gets a
    // non-empty separator.
    if (U_FAILURE(status)) return fallback;
    std::string out;
    symbols.getSymbol(which).toUTF8String(out);
    return out.empty() ? fallback : out;
}

std::string decimalSeparator(std::string_view icuLocale) {
    return numberSymbol(icuLocale, icu::DecimalFormatSymbols::kDecimalSeparatorSymbol, ".");
}

// value rounded to `decimals` places, trailing zeros and a bare separator dropped.
std::string trimmedNumber(double value, int decimals, const std::string& separator) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    std::string text = buffer;
    // Trailing zeros are trimmed only when the text has a '.', so a whole-number result such as
    // "120" at zero decimals keeps its zeros.
    if (const auto dot = text.find('.'); dot != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
        else text.replace(dot, 1, separator);
    }
    return text;
}

} // namespace

std::string formatFileSize(std::int64_t bytes, std::string_view icuLocale) {
    // Zero is shown in KB, while any other magnitude under 1000 is shown in bytes, with "byte"
    // only for 1.
    if (bytes == 0) return "Zero KB";
    const bool negative = bytes < 0;
    // The magnitude as unsigned, so INT64_MIN does not overflow.
    const std::uint64_t magnitude = negative ? std::uint64_t(0) - std::uint64_t(bytes) : std::uint64_t(bytes);
    const std::string sign = negative ? "-" : "";
    if (magnitude < 1000) return sign + std::to_string(magnitude) + (magnitude == 1 ? " byte" : " bytes");

    struct Unit {
        const char* name;
        int decimals;
    };
    static constexpr Unit kUnits[] = {{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}};
    constexpr std::size_t kLast = std::size(kUnits) - 1;

    double value = double(magnitude) / 1000.0;
    std::size_t unit = 0;
    for (;;) {
        const double scale = std::pow(10.0, kUnits[unit].decimals);
        const double rounded = std::round(value * scale) / scale;
        // The test uses the rounded value. For example, 999,600 bytes is 999.6 KB, which rounds to
        // 1000 at zero decimals, so it moves to MB as 0.9996. That rounds to 1.0 at one decimal
        // and prints as "1 MB".
        if (rounded < 1000.0 || unit == kLast) {
            value = rounded;
            break;
        }
        value /= 1000.0;
        ++unit;
    }
    return sign + trimmedNumber(value, kUnits[unit].decimals, decimalSeparator(icuLocale)) + " " + kUnits[unit].name;
}

std::string formatCount(std::int64_t count, std::string_view icuLocale) {
    const std::string digits = std::to_string(count);
    const std::size_t sign = count < 0 ? 1 : 0;
    // Counts of up to three digits skip the ICU lookup.
    if (digits.size() - sign <= 3) return digits;
    const std::string separator = numberSymbol(icuLocale, icu::DecimalFormatSymbols::kGroupingSeparatorSymbol, ",");
    std::string out = digits.substr(0, sign);
    for (std::size_t i = sign; i < digits.size(); ++i) {
        // A separator goes before each digit that still has a multiple of three digits left, never
        // before the first one. For example, -1234567 becomes "-1,234,567".
        if (i > sign && (digits.size() - i) % 3 == 0) out += separator;
        out += digits[i];
    }
    return out;
}

} // namespace vesk
