#pragma once
// Event colours are stored as text ("#E5484D"); this reads them the one way every screen agrees on.
#include <QColor>

#include <string_view>

namespace vesk {

// An opaque colour from a colour text: every "#" at either end is trimmed, leading blanks are
// skipped, an optional "0x" is read, then hexadecimal digits as an unsigned 64-bit number (all
// bits set on overflow, 0 when no digit can be read). Red, green and blue are bits 16-23, 8-15
// and 0-7, so only the last six digits count and "#FFF" is not expanded.
QColor colorFromHex(std::string_view text);

} // namespace vesk
