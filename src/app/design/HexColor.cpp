/*
 * Parses colour text into an opaque QColor: it trims '#', skips blanks and an optional 0x, gathers
 * hex digits into 64 bits and keeps only the low 24 bits as red, green and blue.
 */
#include "app/design/HexColor.h"

#include <cstdint>
#include <limits>

namespace vesk {

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

} // namespace

QColor colorFromHex(std::string_view text)
{
    while (!text.empty() && text.front() == '#') text.remove_prefix(1);
    while (!text.empty() && text.back() == '#') text.remove_suffix(1);
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    // The prefix is skipped only when a hex digit follows it, so "0x" alone reads as the digit 0
    // and gives black.
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        hexDigit(text[i + 2]) >= 0)
        i += 2;
    std::uint64_t value = 0;
    bool overflow = false;
    for (; i < text.size(); ++i) {
        const int d = hexDigit(text[i]);
        if (d < 0) break;
        if (value > (std::numeric_limits<std::uint64_t>::max() >> 4)) overflow = true;
        value = (value << 4) | static_cast<std::uint64_t>(d);
    }
    if (overflow) value = std::numeric_limits<std::uint64_t>::max();
    // Only the low six digits survive the masks: "#12345678" reads 0x12345678 and keeps 0x345678.
    return QColor(static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>(value & 0xFF));
}

} // namespace vesk
